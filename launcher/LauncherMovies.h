#pragma once

#include "app/MovieDocumentReader.h"
#include "platform/flash/Hooks.h"
#include "platform/flash/Loader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace amv::dialog {
class DialogWindow;
}

// What the launcher's movies load through: documents read with the game's XML code, files
// from the launcher's data folder, pictures from its PNG bitmaps by resource id, and its font.

// Files by plain name inside one folder; names that climb out of it are refused.
class LauncherFiles final : public amv::flash::FileOpener {
public:
    explicit LauncherFiles(std::string folder) : m_folder(std::move(folder)) {}
    std::unique_ptr<amv::flash::File> OpenFile(const char* address) override;
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The launcher's bitmaps: "bitmap:<id>" is "<folder>/Bitmaps/<id>.png". Pure black pixels
// become transparent, so that a button's picture shows the background around its caption.
// Id 0 is no picture.
class LauncherImages final : public amv::flash::ImageCreator {
public:
    explicit LauncherImages(std::string folder) : m_folder(std::move(folder)) {}
    amv::flash::ImageInfo* CreateImage(const amv::flash::ImageCreateRequest& request) override;
    // The picture of the id as B G R A rows; false when there is none.
    bool ReadBitmap(int id, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height) const;

private:
    std::string m_folder;
};

class LauncherLog final : public amv::flash::Log {
public:
    void LogMessage(const char* line) override;
};

// The hooks, shared by every movie of the launcher.
class LauncherMovieHost {
public:
    // dataFolder holds the movies, their scripts and the Bitmaps folder.
    explicit LauncherMovieHost(const std::string& dataFolder);
    ~LauncherMovieHost();
    // The movie of the name drawn in the window; null with error set when it cannot be loaded.
    amv::flash::MovieDef* LoadMovie(amv::dialog::DialogWindow& window, const char* name,
                                    std::string& error);
    const LauncherImages& Images() const { return m_images; }
    const std::string& Folder() const { return m_files.Folder(); }

private:
    XmlMovieDocumentReader m_reader;
    LauncherFiles m_files;
    LauncherImages m_images;
    LauncherLog m_log;
    amv::flash::Ref<amv::flash::FontMap> m_fonts;
    std::vector<std::unique_ptr<amv::flash::Loader>> m_loaders;
};
