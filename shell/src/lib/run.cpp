#include "lib/run.h"

#include <cstdlib>

namespace tessaryn {

void run() {
    std::exit(0);
}

}  // namespace tessaryn
