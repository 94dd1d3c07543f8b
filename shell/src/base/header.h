// One HTTP-style header as the program passes it around: requests to the custom schemes, their
// answers, the update query's request.
#pragma once

#include <string>

namespace tessaryn {

struct Header {
    std::string name;
    std::string value;

    bool operator==(const Header&) const = default;
};

}  // namespace tessaryn
