/*
 * Puts typed sign-up and index records on top of RecordFile, which does the opening, locking and
 * positioned reading. Sign-up records can be copied out with read() or looked at in place with
 * view(), which falls back to read() when the block cannot show the whole struct. Both set the
 * end-of-input state, so it describes the latest access only.
 */
#include "signup_file.h"

#include <cstdio>
#include <string>

namespace signupkit {

SignupFile::SignupFile(Run& run, std::size_t read_length)
    : m_file(RecordFile::open(run, signup_file_name, signup_record_length,
                              RecordAccess::ReadWriteElseReadOnly, LockKind::Shared)),
      m_run(run), m_read_length(read_length) {}

SignupFile SignupFile::open(Run& run, std::size_t read_length) {
    return SignupFile(run, read_length);
}

ReadResult SignupFile::read(std::uint64_t record_number, SignupRecord& record) {
    char* bytes = record.bytes();
    ReadResult result = m_file.read(record_number, bytes, m_read_length);
    // With a read length of 1015 this clears byte 1015, so no byte of an earlier record stays in a
    // reused struct.
    for (std::size_t i = m_read_length; i < sizeof(SignupRecord); ++i)
        bytes[i] = '\0';
    m_end_of_input = result.came_up_short();
    // A read that finds nothing is the plain end of the file and gets no note; reading the same
    // short record again is not noted twice.
    if (result.came_up_short() && !result.found_nothing() && m_said_short != record_number) {
        // Read as the board's tools read it, but not silently: a cut file gives a record of NULs.
        m_said_short = record_number;
        std::string line = m_run.program() + ": bbssup.txt: record " +
                           std::to_string(record_number) + " is short (" +
                           std::to_string(result.bytes) + " of " +
                           std::to_string(signup_record_length) + " bytes), read with NUL fill\n";
        std::fputs(line.c_str(), stderr);
    }
    return result;
}

SignupFile::View SignupFile::view(std::uint64_t record_number) {
    // Asks for all 1016 bytes whatever the read length, since the result is viewed as a whole
    // SignupRecord.
    if (const char* bytes = m_file.view(record_number, sizeof(SignupRecord))) {
        m_end_of_input = false;
        return {ReadResult{m_read_length, true}, *reinterpret_cast<const SignupRecord*>(bytes)};
    }
    // The reference points at m_short, which the next fallback overwrites.
    return {read(record_number, m_short), m_short};
}

bool is_empty_record(const SignupRecord& record) {
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    // Other characters count as 0: "07" sums to 7 and is not empty, while "00" and two blanks are.
    return value(record.record_head[0]) + value(record.record_head[1]) == 0;
}

IndexFile::IndexFile(Run& run, std::string_view dos_name, LockKind lock)
    : m_file(RecordFile::open(run, dos_name, index_record_length,
                              RecordAccess::ReadWriteElseWriteOnlyElseReadOnly, lock)) {}

IndexFile IndexFile::open(Run& run, std::string_view dos_name, LockKind lock) {
    return IndexFile(run, dos_name, lock);
}

ReadResult IndexFile::read(std::uint64_t record_number, IndexRecord& record) {
    return m_file.read(record_number, record.bytes(), index_record_length);
}

void IndexFile::write(std::uint64_t record_number, const IndexRecord& record) {
    m_file.write(record_number, record.bytes());
}

std::uint64_t IndexFile::first_free_record_number() {
    if (!m_file.readable()) {
        // Counting is done by reading: a file opened write-only fails here as it would there.
        IndexRecord scratch;
        read(1, scratch);
    }
    // The division drops a partial tail: 300 bytes hold 2 whole records, so the answer is 3; an
    // empty file gives 1.
    return m_file.size() / index_record_length + 1;
}

} // namespace signupkit
