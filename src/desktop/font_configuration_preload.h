#pragma once

namespace tovan {

// Loading the system's font configuration (on Linux fontconfig's files and caches) takes 8–12 ms, and filling Qt's
// font database from it a few more. Qt does both on the interface thread at the first text measure; started here,
// on a thread of its own, they are done by then.
// Call once, right after the application object is built (started before, it slows that build down more than
// it gains). Where Qt reads fonts otherwise, it does nothing. The thread is joined at exit.
void preloadFontConfiguration();

}  // namespace tovan
