#pragma once
// What the two duplicate screens differ in, stated once: the outer record kind and how it is
// read, the three keys of each side and which pairs count. The enumerations (hits.cpp, and
// the nested loop kept as their reference, nested_hits.cpp) are written over these.

#include "hits.h"
#include "key_runs.h"
#include "records.h"
#include "signup_file.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace signupkit {

using Keys = std::array<std::uint64_t, 3>; ///< in test order: birthday, phone4, address

/// signupdups: applicants of c:\hostsys\bbssup.txt (1016 bytes read of 1018) against
/// userid.dta. Every pair counts; the applicant's phone4 comes from its phone.
struct SignupScreen {
    using Outer = SignupRecord;
    using OuterFile = SignupFile;
    using Hit = SignupHit;
    static constexpr std::size_t outer_record_length = signup_record_length;
    static constexpr std::size_t address_prefix = signup_address_prefix;

    /// What a pair test needs of the outer record besides its keys: nothing.
    struct Kept {};
    static void keep(Kept&, const Outer&) {}
    static bool pair_counts(const Kept&, const IndexRecord&) { return true; }

    static Keys outer_keys(const Outer& signup) {
        std::array<char, 4> phone4 = phone4_of(field(signup.phone));
        return {key_of(signup.birthday, sizeof signup.birthday),
                key_of(phone4.data(), phone4.size()), key_of(signup.address, address_prefix)};
    }
    static std::uint64_t outer_file_length(OuterFile& file) { return file.file().size(); }
    static ReadResult read(OuterFile& file, std::uint64_t record_number, Outer& into) {
        return file.read(record_number, into);
    }
    /// Record n in place where it can be (the read-ahead block), else read into `scratch`.
    static const Outer& view(OuterFile& file, std::uint64_t record_number, Outer& scratch,
                             ReadResult& result) {
        (void)scratch;
        SignupFile::View v = file.view(record_number);
        result = v.result;
        return v.record;
    }
};

/// indexdups: candidates of userid.dup against userid.dta. Only pairs whose 29-byte names
/// differ count; phone4 is taken as stored on both sides.
struct CandidateScreen {
    using Outer = IndexRecord;
    using OuterFile = IndexFile;
    using Hit = CandidateHit;
    static constexpr std::size_t outer_record_length = index_record_length;
    static constexpr std::size_t address_prefix = candidate_address_prefix;

    struct Kept {
        char name[29];
    };
    static void keep(Kept& into, const Outer& candidate) {
        std::memcpy(into.name, candidate.name, sizeof into.name);
    }
    /// A user is never reported against a record under the same name.
    static bool pair_counts(const Kept& candidate, const IndexRecord& user) {
        return std::memcmp(candidate.name, user.name, sizeof user.name) != 0;
    }

    static Keys outer_keys(const Outer& candidate) {
        return {key_of(candidate.birthday, sizeof candidate.birthday),
                key_of(candidate.phone4, sizeof candidate.phone4),
                key_of(candidate.address, address_prefix)};
    }
    static std::uint64_t outer_file_length(OuterFile& file) { return file.file().size(); }
    static ReadResult read(OuterFile& file, std::uint64_t record_number, Outer& into) {
        return file.read(record_number, into);
    }
    static const Outer& view(OuterFile& file, std::uint64_t record_number, Outer& scratch,
                             ReadResult& result) {
        if (const char* bytes = file.file().view(record_number, sizeof(IndexRecord))) {
            result = {sizeof(IndexRecord), true};
            return *reinterpret_cast<const IndexRecord*>(bytes);
        }
        result = file.read(record_number, scratch);
        return scratch;
    }
};

/// The keys of an index record under a screen: its birthday, its stored phone4 and the first
/// `address_prefix` bytes of its address.
template <class Screen> Keys index_keys(const IndexRecord& user) {
    return {key_of(user.birthday, sizeof user.birthday), key_of(user.phone4, sizeof user.phone4),
            key_of(user.address, Screen::address_prefix)};
}

} // namespace signupkit
