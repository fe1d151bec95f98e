#include "guarddesk/frame/command_line_credentials.h"

namespace guarddesk {

// Never destroyed: the messenger starter thread may still read it while the
// process ends.
Credentials& CommandLineCredentials() {
    static auto* credentials = new Credentials();
    return *credentials;
}

}  // namespace guarddesk
