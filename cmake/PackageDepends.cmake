# Run by CPack when it builds a package. The dependencies of a Debian
# package are those of the libraries its files link; the program's file
# also carries its modules, whose libraries (the toolkit, libavformat) no
# tool can see inside it, so the executable and the modules it was built
# from are measured here together.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(murmaline_depends_dir ${CPACK_PACKAGE_DIRECTORY}/_murmaline_depends)
file(MAKE_DIRECTORY ${murmaline_depends_dir}/debian)
# dpkg-shlibdeps reads the package's name from a control file.
file(WRITE ${murmaline_depends_dir}/debian/control "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
execute_process(
  COMMAND dpkg-shlibdeps -O ${CPACK_MURMALINE_PACKAGED_ELF_FILES}
  WORKING_DIRECTORY ${murmaline_depends_dir}
  OUTPUT_VARIABLE murmaline_depends
  ERROR_VARIABLE murmaline_depends_error
  RESULT_VARIABLE murmaline_depends_result)
file(REMOVE_RECURSE ${murmaline_depends_dir})
if(NOT murmaline_depends_result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${murmaline_depends_error}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" murmaline_depends "${murmaline_depends}")
string(STRIP "${murmaline_depends}" murmaline_depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${murmaline_depends}")
