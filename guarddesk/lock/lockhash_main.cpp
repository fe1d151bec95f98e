// lockhash: writes the verifier of a password in the lock's own form (a salted Argon2id hash,
// as the lock keeps its password), for an administrator to put into config.ini [general]
// "masterpw":
//
//     bin/bookling/lockhash              (asks for the password, without showing it)
//     printf '%s\n' "$password" | bin/bookling/lockhash
//
// The password is the first line of standard input, without its line end, exactly as it is
// to be typed into the unlock window; it is never taken from the command line, where other
// users could read it. The verifier goes to standard output; exit status 0, or 1 (nothing
// written) when the password is empty or the hash cannot be made.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "guarddesk/lock/lock_store.h"
#include "public/base/text.h"

namespace {

// Reads one line; on a terminal the typing is not echoed.
std::string ReadPassword() {
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Password: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << std::endl;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::cerr << "usage: " << argv[0]
                  << "  (reads the password from standard input and writes its verifier for "
                     "config.ini [general] masterpw)\n";
        return 1;
    }
    const std::string password = ReadPassword();
    if (password.empty()) {
        std::cerr << "lockhash: an empty password opens nothing; no verifier written\n";
        return 1;
    }
    const std::wstring verifier = LockVerifier(Vantor::Utf8ToWide(password));
    if (verifier.empty()) {
        std::cerr << "lockhash: the hash could not be made\n";
        return 1;
    }
    std::cout << Vantor::WideToUtf8(verifier) << std::endl;
    return 0;
}
