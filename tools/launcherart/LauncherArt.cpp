/*
 * Renders launcher pictures to numbered PNG files from an XML description and the movie files
 * beside it. For each picture or language element the movie text is fetched through a cache, given
 * its caption where it is a button, and handed to Draw, which plays it from memory on a graphics
 * device of its own and saves the presented frame. The first failure stops the run with a message
 * in `error`; pictures already written stay.
 */
#include "tools/launcherart/LauncherArt.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "launcher/LauncherMovies.h"
#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PngWriter.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

bool ReadText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

// The movie's text with every "$CAPTION" replaced.
std::string WithCaption(std::string text, const std::string& caption) {
    const std::string key = "$CAPTION";
    // The search resumes behind the inserted caption, so a caption that itself contains the key
    // cannot make the loop run forever.
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + caption.size())) {
        text.replace(at, key.size(), caption);
    }
    return text;
}

// Serves the movie text from memory under the single name "picture.xml", which Draw passes to the
// loader. Any other name gives null, so a movie cannot pull in further files through it.
class OneMovie final : public amv::flash::FileOpener {
public:
    std::unique_ptr<amv::flash::File> OpenFile(const char* address) override {
        if (address == nullptr || std::strcmp(address, "picture.xml") != 0) {
            return nullptr;
        }
        // Copies the text into the opened file, so each opening starts from the full contents;
        // Draw has the movie opened for its info and again for its creation.
        return std::make_unique<amv::flash::MemoryFile>(
            address, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string text;
};

bool Draw(const std::string& movieText, const std::string& path, std::string& error) {
    // The reader, opener and log are handed to the loader as plain pointers. Being declared before
    // it, they are destroyed after it.
    XmlMovieDocumentReader reader;
    OneMovie files;
    files.text = movieText;
    LauncherLog log;
    amv::flash::Ref<amv::flash::FontMap> fonts =
        amv::flash::Ref<amv::flash::FontMap>::Adopt(new amv::flash::FontMap());
    // Text set in the first font is drawn with the bold DejaVu Sans instead.
    fonts->MapFont("House-A-Rama Kingpin", "DejaVu Sans", amv::flash::FontStyle::Bold);
    amv::flash::Loader loader;
    loader.SetDocumentReader(&reader);
    loader.SetFileOpener(&files);
    loader.SetLog(&log);
    loader.SetFontMap(fonts.Get());
    amv::flash::MovieInfo info;
    // The size is needed before the device exists, because the swap settings take it; a zero width
    // or height counts as a movie that does not load.
    if (!loader.GetMovieInfo("picture.xml", info) || info.width == 0 || info.height == 0) {
        error = path + ": the picture's movie does not load";
        return false;
    }
    amv::gpu::Adapter* adapter = amv::gpu::Adapter::Create();
    amv::gpu::SwapSettings settings;
    settings.width = info.width;
    settings.height = info.height;
    amv::gpu::Device* device = nullptr;
    // Stays false on every path except a completed PNG write, so each failure only has to set its
    // message.
    bool ok = false;
    if (adapter != nullptr && adapter->CreateDevice(settings, &device) == amv::gpu::Result::Ok) {
        {
            // The inner block makes the local references to renderer, movie and view end before
            // the device is released.
            amv::flash::Ref<amv::flash::DeviceRenderer> renderer =
                amv::flash::Ref<amv::flash::DeviceRenderer>::Adopt(
                    new amv::flash::DeviceRenderer(device));
            loader.SetRenderConfig(amv::flash::RenderConfig{renderer.Get(), 0.25f});
            amv::flash::Ref<amv::flash::MovieDef> movie =
                amv::flash::Ref<amv::flash::MovieDef>::Adopt(loader.CreateMovie("picture.xml"));
            if (movie) {
                auto view = movie->CreateInstance();
                amv::flash::Viewport viewport;
                // Buffer and viewport share the movie's own size, so it is drawn one to one and
                // fills the picture.
                viewport.bufferWidth = viewport.width = static_cast<int32_t>(info.width);
                viewport.bufferHeight = viewport.height = static_cast<int32_t>(info.height);
                view->SetViewport(viewport);
                view->SetBackgroundColor(0);
                device->Clear(0, nullptr, amv::gpu::ClearFlag::Target, 0xff000000u, 1.0f, 0);
                view->Display();
                // Must come before GetPresentedBits, which hands out the presented frame.
                device->Present(nullptr, nullptr);
                // The row length is four bytes a pixel: a picture 200 wide has rows of 800 bytes.
                ok = amv::gpu::WritePngBgra(path.c_str(), device->GetPresentedBits(), info.width,
                                            info.height, info.width * 4, false);
                if (!ok) {
                    error = path + ": cannot write";
                }
            } else {
                error = path + ": the picture's movie does not load";
            }
        }
        device->Release();
    } else {
        error = "no graphics device";
    }
    // Released on both paths, since the adapter can exist even when creating the device failed.
    if (adapter != nullptr) {
        adapter->Release();
    }
    return ok;
}

// "art/launcher.xml" gives "art" and a bare "launcher.xml" gives ".". For "/launcher.xml" the
// result is empty, and the "/" the caller adds still leads to the root folder.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

bool DrawLauncherArt(const std::string& descriptionPath, const std::string& outputFolder,
                     std::string& error) {
    std::string text;
    if (!ReadText(descriptionPath, text)) {
        error = descriptionPath + ": cannot read";
        return false;
    }
    KRUXMLDocument document;
    const KRUXMLElement* root = document.Parse(text.c_str()) ? document.FirstElement() : nullptr;
    if (root == nullptr || std::strcmp(root->Value(), "LauncherArt") != 0) {
        error = descriptionPath + ": not a launcher art description";
        return false;
    }
    // The result is not looked at, as a folder that already exists is fine; a folder that cannot
    // be made shows up when the first picture fails to write.
    mkdir(outputFolder.c_str(), 0755);
    const std::string sources = Folder(descriptionPath);
    std::map<std::string, std::string> movies;
    // Reads each movie file once and hands out copies. The cached text keeps its "$CAPTION", so
    // the same button movie can be captioned anew for every language.
    auto movieText = [&](const char* name, std::string& out) {
        auto it = movies.find(name);
        if (it == movies.end()) {
            std::string body;
            if (!ReadText(sources + "/" + name, body)) {
                error = sources + "/" + name + ": cannot read";
                return false;
            }
            it = movies.emplace(name, body).first;
        }
        out = it->second;
        return true;
    };
    // Button pictures by offset from a language's base: the movie and the caption's attribute.
    struct ButtonKind {
        // Added to the language's base to number the file: with base 100, the pressed launch
        // button is 100 + 5, "105.png". Bases closer than six apart would overwrite each other's
        // pictures.
        int offset;
        const char* movieAttribute;
        const char* captionAttribute;
    };
    const ButtonKind kButtons[] = {{0, "small", "website"}, {1, "smallPressed", "website"},
                                   {2, "small", "options"}, {3, "smallPressed", "options"},
                                   {4, "large", "launch"},  {5, "largePressed", "launch"}};
    for (const KRUXMLNode* n = root->FirstChild(); n != nullptr; n = n->NextSibling()) {
        const KRUXMLElement* e = n->ToElement();
        // Nodes that are not elements, such as comments, are passed over; so are elements with
        // names other than the two handled below.
        if (e == nullptr) {
            continue;
        }
        // A single picture names its own movie and is drawn without caption replacement; its id
        // becomes the file name.
        if (std::strcmp(e->Value(), "Picture") == 0) {
            std::string body;
            if (!movieText(e->Attribute("movie", ""), body) ||
                !Draw(body, outputFolder + "/" + std::to_string(e->IntAttribute("id", 0)) + ".png",
                      error)) {
                return false;
            }
        } else if (std::strcmp(e->Value(), "Language") == 0) {
            const int base = e->IntAttribute("base", 0);
            for (const ButtonKind& kind : kButtons) {
                std::string body;
                // The movie names come from the root element, shared by all languages, while the
                // captions come from the language element.
                if (!movieText(root->Attribute(kind.movieAttribute, ""), body) ||
                    !Draw(WithCaption(body, e->Attribute(kind.captionAttribute, "")),
                          outputFolder + "/" + std::to_string(base + kind.offset) + ".png",
                          error)) {
                    return false;
                }
            }
        }
    }
    return true;
}
