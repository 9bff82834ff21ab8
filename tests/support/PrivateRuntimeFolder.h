#pragma once

#include "ScopedEnvironment.h"
#include "TempFolder.h"

// Points the runtime folder (locks and sockets, such as the game window's console channel) at
// a fresh folder of this test's own for its lifetime. Test programs run side by side (ctest
// -j, other builds, a game that is running), and a name another of them holds would make the
// code under test report a failure that has nothing to do with the test.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder() = default;
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    const std::string& Path() const { return m_folder.Path(); }

private:
    // Made with mode 0700 by mkdtemp, as the runtime folder must be.
    TempFolder m_folder;
    ScopedEnvironment m_variable{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
};
