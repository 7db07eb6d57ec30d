# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_text.cmake
# Writes murmaline::shell::detail::<SYMBOL>() returning the file's bytes.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace murmaline::shell::detail {\n"
  "namespace {\nchar const data[] = {${bytes} 0};\n}\n"
  "std::string_view ${SYMBOL}() { return { data, ${byte_count} }; }\n"
  "}\n")
