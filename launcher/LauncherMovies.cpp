/*
 * Loads the launcher's movies and supplies what they ask for: files from one folder, pictures by
 * number, fonts and a log on stderr. LoadMovie sets up a new loader for each movie and points it
 * at the hooks the host owns, so the host has to outlive the loaders' use of them. The loaders are
 * the host's last member and are therefore destroyed before those hooks. Pictures pass through
 * ReadBitmap, which decodes and keys out black, and then CreateImage, which reorders the channels
 * for the movie kit.
 */
#include "launcher/LauncherMovies.h"

#include "platform/dialog/DialogWindow.h"
#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/MovieDef.h"
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

// The size is checked after reading, so an oversized file returns false with out already filled;
// callers use out only on true.
bool ReadBytes(const std::string& path, size_t limit, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return out.size() <= limit;
}

// A plain file name: no folders, nothing hidden.
bool IsPlainName(const std::string& name) {
    // Refusing a leading dot also rules out "..", and without separators the name cannot point
    // into another folder.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

} // namespace

std::unique_ptr<amv::flash::File> LauncherFiles::OpenFile(const char* address) {
    // A null address becomes an empty name, which IsPlainName refuses.
    const std::string name = address != nullptr ? address : "";
    std::string bytes;
    if (!IsPlainName(name) || !ReadBytes(m_folder + "/" + name, 4u << 20, bytes)) {
        return nullptr;
    }
    return std::make_unique<amv::flash::MemoryFile>(
        name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool LauncherImages::ReadBitmap(int id, std::vector<uint8_t>& bgra, uint32_t& width,
                                uint32_t& height) const {
    if (id <= 0) {
        return false;
    }
    const std::string path = m_folder + "/Bitmaps/" + std::to_string(id) + ".png";
    std::string bytes;
    if (!ReadBytes(path, 16u << 20, bytes)) {
        std::fprintf(stderr, "Gatewick: no picture %s\n", path.c_str());
        return false;
    }
    amv::gpu::ImageLimits limits;
    limits.maxEdge = 4096;
    amv::gpu::ImageInfo info;
    amv::gpu::Image image;
    const char* error = "";
    // The copy below steps four bytes per pixel, so other decoded formats are turned away here.
    if (!amv::gpu::images::ReadPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   limits, info, &image, error) ||
        (info.format != amv::gpu::Format::A8R8G8B8 && info.format != amv::gpu::Format::X8R8G8B8)) {
        // A picture refused for its format may leave no decoder message, hence the fallback text.
        std::fprintf(stderr, "Gatewick: picture %s: %s\n", path.c_str(),
                     error != nullptr && error[0] != '\0' ? error : "not a colour PNG");
        return false;
    }
    width = info.width;
    height = info.height;
    bgra.resize(size_t{width} * height * 4);
    const uint8_t* level = image.Level(0, 0);
    const uint32_t pitch = image.LevelPitch(0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Source rows are pitch bytes apart, but the output is packed: in a picture 10 wide,
            // pixel x 3, y 2 is written at (2 * 10 + 3) * 4 = 92.
            const uint8_t* s = level + size_t{y} * pitch + size_t{x} * 4;
            uint8_t* d = bgra.data() + (size_t{y} * width + x) * 4;
            const bool black = s[0] == 0 && s[1] == 0 && s[2] == 0;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // The key is exact: a pixel of 1, 0, 0 stays visible. X8R8G8B8 carries no alpha, so
            // its other pixels become opaque.
            d[3] = black ? 0 : (info.format == amv::gpu::Format::A8R8G8B8 ? s[3] : 255);
        }
    }
    return true;
}

// "bitmap:1100" yields id 1100. Another prefix, a sign, a space or no digits gives null.
amv::flash::ImageInfo* LauncherImages::CreateImage(const amv::flash::ImageCreateRequest& request) {
    const std::string& address = request.address;
    if (address.rfind("bitmap:", 0) != 0) {
        return nullptr;
    }
    const std::string digits = address.substr(7);
    // Six digits at most keep the number within an int for atoi.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return nullptr;
    }
    amv::flash::Image image;
    const int id = std::atoi(digits.c_str());
    if (id == 0) {
        // No picture: one transparent pixel, so that the button draws nothing.
        image.width = image.height = 1;
        image.pixels.assign(4, 0);
    } else if (!ReadBitmap(id, image.pixels, image.width, image.height)) {
        return nullptr;
    } else {
        // The kit's pictures are R G B A in memory.
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
            std::swap(image.pixels[i], image.pixels[i + 2]);
        }
    }
    image.format = amv::flash::ImageFormat::Argb32;
    // Both branches above produce packed rows, so the pitch is just four bytes per pixel.
    image.pitch = image.width * 4;
    return amv::flash::ImageInfo::FromImage(std::move(image), request.targetWidth,
                                            request.targetHeight);
}

void LauncherLog::LogMessage(const char* line) {
    std::fprintf(stderr, "Gatewick: %s\n", line);
}

LauncherMovieHost::LauncherMovieHost(const std::string& dataFolder)
    : m_files(dataFolder), m_images(dataFolder),
      m_fonts(amv::flash::Ref<amv::flash::FontMap>::Adopt(new amv::flash::FontMap())) {
    // The launcher's own face has no copy here; a bold sans of the system takes its place.
    m_fonts->MapFont("House-A-Rama Kingpin", "DejaVu Sans", amv::flash::FontStyle::Bold);
    m_fonts->MapFont("Dialog", "DejaVu Sans", amv::flash::FontStyle::Normal);
}

LauncherMovieHost::~LauncherMovieHost() = default;

amv::flash::MovieDef* LauncherMovieHost::LoadMovie(amv::dialog::DialogWindow& window,
                                                   const char* name, std::string& error) {
    if (!m_files.OpenFile(name)) {
        // Said once, by the caller: nothing for the kit to report as well.
        error = "missing movie " + m_files.Folder() + "/" + name;
        return nullptr;
    }
    auto loader = std::make_unique<amv::flash::Loader>();
    loader->SetDocumentReader(&m_reader);
    loader->SetFileOpener(&m_files);
    loader->SetImageCreator(&m_images);
    loader->SetLog(&m_log);
    loader->SetFontMap(m_fonts.Get());
    // The render configuration carries this window's renderer, which is why a loader is not reused
    // for another window.
    loader->SetRenderConfig(amv::flash::RenderConfig{window.GetRenderer(), 0.5f});
    amv::flash::MovieDef* movie = loader->CreateMovie(name);
    if (movie == nullptr) {
        error = "cannot load the movie " + m_files.Folder() + "/" + name;
        return nullptr;
    }
    // The host keeps the loader for its own lifetime; after a failed load, the loader is destroyed
    // on return instead.
    m_loaders.push_back(std::move(loader));
    return movie;
}
