// Unicode ToASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <cstdint>

#include "url/host.h"

namespace tessaryn::url::detail {
namespace {

// "domain parser ToASCII" with beStrict false: CheckBidi and CheckJoiners on, UseSTD3ASCIIRules
// off (not passing UIDNA_USE_STD3_RULES), nontransitional processing.
// https://url.spec.whatwg.org/#concept-domain-to-ascii
constexpr std::uint32_t uts46_options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                        UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE;

// ICU records these whatever the options; CheckHyphens false and VerifyDnsLength false waive
// them.
constexpr std::uint32_t waived_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once and never changed; ICU allows concurrent use of a const UIDNA.
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(uts46_options, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

}  // namespace

bool append_unicode_to_ascii(std::string_view domain, std::string& out) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT32_MAX / 4) {
        return false;
    }
    const std::size_t start = out.size();
    // ToASCII output is rarely much longer than its input; retry once with the exact size.
    std::int32_t capacity = static_cast<std::int32_t>(domain.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + static_cast<std::size_t>(capacity));
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                   out.data() + start, capacity, &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            capacity = length;
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~waived_errors) != 0) {
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<std::size_t>(length));
        return true;
    }
    out.resize(start);
    return false;
}

}  // namespace tessaryn::url::detail
