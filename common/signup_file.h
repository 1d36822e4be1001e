#pragma once
// The sign-up file c:\hostsys\bbssup.txt and the user index files, as the programs use them.

#include "record_file.h"
#include "records.h"

#include <cstdint>
#include <string_view>

namespace signupkit {

inline constexpr std::string_view signup_file_name = "c:\\hostsys\\bbssup.txt";

/// c:\hostsys\bbssup.txt, opened for reading by record number (1018-byte records). Each read
/// copies the first `read_length` bytes (1015, or 1016 in signupdups) of a record.
class SignupFile {
public:
    /// Opens in `run` (creating it empty when missing; read-only when writing is refused) with a
    /// shared lock. Stops with "Path not found" when c:\hostsys is missing.
    static SignupFile open(Run& run, std::size_t read_length = signup_read_length);

    /// Reads record n into `record`: missing bytes are NUL; bytes past the read length are
    /// NUL too. Sets the end-of-input state: true after a read that came up short. A record that
    /// the file ends inside is said once on standard error: "PROGRAM: bbssup.txt: record N is
    /// short (K of 1018 bytes), read with NUL fill".
    ReadResult read(std::uint64_t record_number, SignupRecord& record);
    /// What read() gives, without copying a whole record: `record` shows it in the read-ahead
    /// block (there unused_1015 is the file's byte, also with a read length of 1015), or a copy
    /// that read() made when the file ends inside it. Valid until the next read.
    struct View {
        ReadResult result;
        const SignupRecord& record;
    };
    View view(std::uint64_t record_number);
    bool end_of_input() const { return m_end_of_input; }
    RecordFile& file() { return m_file; }

private:
    SignupFile(Run& run, std::size_t read_length);
    Opened<RecordFile> m_file;
    const Run& m_run;
    std::uint64_t m_said_short = 0; ///< the short record said last; 0: none
    SignupRecord m_short;           ///< the copy that view() gives of a record the file ends inside
    std::size_t m_read_length;
    bool m_end_of_input = false;
};

/// True when neither of the first two bytes of record_head is a digit 1 to 9.
bool is_empty_record(const SignupRecord& record);

/// An index file (userid.dta, c:\hostsys\userid.dta, userid.dup): 143-byte records.
class IndexFile {
public:
    /// Opens read-write, else write-only, else read-only; creates a missing file empty. A run
    /// that writes the index locks it Exclusive; one that only reads it, Shared.
    static IndexFile open(Run& run, std::string_view dos_name, LockKind lock = LockKind::Shared);

    /// Reads record n: missing bytes are NUL.
    ReadResult read(std::uint64_t record_number, IndexRecord& record);
    /// Writes record n (143 bytes). Writing never shortens the file.
    void write(std::uint64_t record_number, const IndexRecord& record);
    /// One more than the number of whole records: a shorter tail is not counted. Gives what
    /// reading records 1, 2, ... until one comes up short would give.
    std::uint64_t first_free_record_number();
    RecordFile& file() { return m_file; }

private:
    IndexFile(Run& run, std::string_view dos_name, LockKind lock);
    Opened<RecordFile> m_file;
};

} // namespace signupkit
