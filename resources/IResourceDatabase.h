#pragma once

// The resource database as the application sees it at the end of the run.
class IResourceDatabase {
public:
    virtual ~IResourceDatabase() = default;

    // The application has shut down; nothing requests resources for play any more.
    virtual void OnApplicationFinished() = 0;
};
