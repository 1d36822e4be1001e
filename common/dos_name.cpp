#include "dos_name.h"

namespace signupkit {

DosName split_dos_name(std::string_view dos_name) {
    DosName name;
    std::string_view rest = dos_name;
    if (rest.size() >= 3 && (rest[0] == 'c' || rest[0] == 'C') && rest[1] == ':' &&
        rest[2] == '\\') {
        name.on_drive_c = true;
        rest.remove_prefix(3);
    }
    for (auto slash = rest.find('\\'); slash != std::string_view::npos; slash = rest.find('\\')) {
        name.directories.push_back(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    name.file = rest;
    return name;
}

} // namespace signupkit
