// pagehost's crash filter: any unhandled crash ends the process at once with exit code 0, no dump,
// no message.
#pragma once

namespace Vantor::pagehost {

void InstallEndAtOnceFilter();

}  // namespace Vantor::pagehost
