#include "shell/single_instance.h"

#include "common/json.h"
#include "common/private_file.h"
#include "shell/automation_request.h"
#include "shell/socket_folder.h"

#include <sys/socket.h>
#include <unistd.h>

namespace murmaline::shell {

namespace fs = std::filesystem;

HandOver hand_over_to_running_instance(fs::path const& socket_path, std::vector<std::string> const& args, std::string const& cwd)
{
    common::UniqueFd fd = connect_to_socket(socket_path);
    if (!fd.valid())
        return HandOver::NoInstance;
    // The credentials are those of the process that bound the socket: a
    // listener planted by another user gets neither the arguments nor the
    // working folder.
    if (peer_uid(fd.get()) != ::getuid())
        return HandOver::Untrusted;
    timeval timeout { 5, 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!common::send_all(fd.get(), second_instance_request_line(args, cwd) + "\n"))
        return HandOver::NoInstance;
    // Events pushed meanwhile are skipped; the answer is the line with an id.
    std::string buffer;
    char chunk[4096];
    while (true) {
        ssize_t count = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (count <= 0)
            return HandOver::NoInstance;
        buffer.append(chunk, static_cast<size_t>(count));
        for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            auto answer = common::parse_untrusted_json(std::string_view(buffer).substr(0, end));
            buffer.erase(0, end + 1);
            if (!answer || !answer->is_object() || !answer->contains("ok"))
                continue;
            // A refusal (too many clients) is no hand-over.
            return common::json_member_bool(*answer, "ok") == true ? HandOver::Delivered : HandOver::NoInstance;
        }
        if (buffer.size() > max_request_bytes)
            return HandOver::NoInstance;
    }
}

}
