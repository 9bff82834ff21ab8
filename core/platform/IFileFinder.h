#pragma once

#include <cstdint>

// One found entry of an enumeration, refilled by every step.
class IFindResult {
public:
    IFindResult() = default;
    IFindResult(const IFindResult&) = delete;
    IFindResult& operator=(const IFindResult&) = delete;
    virtual ~IFindResult() = default;

    // Characters in the name, without the terminator.
    virtual uint32_t NameLength() const = 0;
    virtual const char16_t* Name() const = 0;
    virtual bool IsFolder() const = 0;
};

// Enumerates the entries that match a pattern, for one set of file services.
class IFileFinder {
public:
    IFileFinder() = default;
    IFileFinder(const IFileFinder&) = delete;
    IFileFinder& operator=(const IFileFinder&) = delete;
    virtual ~IFileFinder() = default;

    // Starts an enumeration and finds its first entry. False, with out null, when nothing
    // matches or the search cannot start.
    virtual bool FindFirst(const char16_t* pattern, IFindResult*& out) = 0;
    // The next entry into the same result; false at the end.
    virtual bool FindNext(IFindResult* result) = 0;
    // Ends the enumeration and deletes the result; null is accepted.
    virtual void Close(IFindResult* result) = 0;
};
