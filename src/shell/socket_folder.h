#pragma once

// The folder and the address of the automation socket, and who is at the
// other end of it.

#include "common/private_file.h"

#include <sys/types.h>
#include <sys/un.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace murmaline::shell {

// Creates the folder when missing and makes sure it is a real folder (not a
// link), owned by this user and private (0700). A folder in a shared place
// (/tmp) that someone else prepared is refused: a socket in it could be
// anyone's.
std::expected<void, std::string> prepare_socket_folder(std::filesystem::path const& folder);

// A fresh private folder for the socket when the usual one cannot be
// trusted: /tmp/<identifier>-<uid>-XXXXXX, made by mkdtemp.
std::expected<std::filesystem::path, std::string> make_private_socket_folder(std::string const& identifier);

// False when the path does not fit a socket address.
bool fill_socket_address(std::filesystem::path const& path, sockaddr_un& address);

// A connected socket, or an invalid one when nothing listens there.
common::UniqueFd connect_to_socket(std::filesystem::path const& path);

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd);

}
