// The record layouts of common/records.h for the benchmark's scripts, so that they read the
// fields where the programs do: a line "FILE FIELD OFFSET WIDTH" per field, then
// "FILE * 0 LENGTH" for the record itself (FILE: signup, index). usage: record_fields
#include "records.h"

#include <cstdio>
#include <span>
#include <string_view>

using namespace signupkit;

namespace {
void print(std::string_view file, std::span<const RecordField> fields, std::size_t length) {
    for (const RecordField& f : fields)
        std::printf("%.*s %.*s %zu %zu\n", static_cast<int>(file.size()), file.data(),
                    static_cast<int>(f.name.size()), f.name.data(), f.offset, f.width);
    std::printf("%.*s * 0 %zu\n", static_cast<int>(file.size()), file.data(), length);
}
} // namespace

int main() {
    print("signup", signup_fields, signup_record_length);
    print("index", index_fields, index_record_length);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
