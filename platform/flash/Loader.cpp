/*
 * Turns a movie document into a MovieDef: reads and parses the file, checks it against fixed
 * limits, builds the node tree and checks its script. CreateMovie runs ReadDocument and then
 * Build, which takes fonts and imports first, then the node tree through the mutual recursion of
 * ReadChildren and ReadNode, and last the text fit and the script. GetMovieInfo takes the same
 * path but stops once the root's attributes are read. Errors come in two grades: Fail logs a
 * problem with a file, Skip logs an item that is dropped while the rest loads. Loader and movies
 * share one KitShared with the host's hooks, and pictures are fetched later, on the first GetImage
 * for them.
 */
#include "platform/flash/Loader.h"

#include "platform/flash/MovieView.h"
#include "platform/flash/Script.h"
#include "platform/flash/Tessellator.h"
#include "platform/flash/TextEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace amv::flash {

// Defined here because make_unique needs the full TextEngine type, which TextEngine.h brings in
// above.
KitShared::KitShared() : text(std::make_unique<TextEngine>()) {}
KitShared::~KitShared() = default;

// Without a log installed the line is dropped, so callers need no test of their own.
void KitShared::LogLine(const std::string& line) const {
    if (log != nullptr) {
        log->LogMessage(line.c_str());
    }
}

// Movies copy this shared pointer, so the KitShared lives on for a movie that outlasts its loader.
Loader::Loader() : m_shared(std::make_shared<KitShared>()) {}
Loader::~Loader() = default;

void Loader::SetRenderConfig(const RenderConfig& config) {
    m_shared->renderConfig = config;
    // A curve error of 0 is raised to 1e-6 and one of 1e9 lowered to 1e6. The builder reads the
    // value while it tessellates a shape, so shapes already built keep the error they were built
    // with.
    m_shared->renderConfig.maxCurvePixelError = std::clamp(config.maxCurvePixelError, 1e-6f, 1e6f);
}

MovieDef::~MovieDef() = default;

// The result points into the movie's own symbol table, so it must not be kept longer than the
// movie. Null means that no import brought in such a name.
const NodeDef* MovieDef::FindSymbol(const std::string& name) const {
    const auto it = m_symbols.find(name);
    return it == m_symbols.end() ? nullptr : &it->second;
}

// Looks in the cache first and asks a host hook on a miss. No reference is added for the caller:
// the one reference stays in m_images, so whoever keeps the picture longer than the movie must
// take their own.
ImageInfo* MovieDef::GetImage(const std::string& address, uint32_t targetWidth,
                              uint32_t targetHeight) {
    // The target size is part of the key, since a creator may give a different picture for each
    // size: "a.png" at 64 by 32 is kept under "a.png#64x32".
    const std::string key =
        address + "#" + std::to_string(targetWidth) + "x" + std::to_string(targetHeight);
    const auto found = m_images.find(key);
    // A failure was stored as null, so asking again for a missing picture returns null here with
    // no second hook call and no second log line.
    if (found != m_images.end()) {
        return found->second.Get();
    }
    ImageInfo* image = nullptr;
    // rfind from position 0 is a prefix test. An "img:" address goes to the image loader alone,
    // without the target size, and never falls back to the creator.
    if (address.rfind("img:", 0) == 0) {
        if (m_shared->imageLoader != nullptr) {
            image = m_shared->imageLoader->LoadImage(address.c_str());
        }
    } else if (m_shared->imageCreator != nullptr) {
        image = m_shared->imageCreator->CreateImage(
            ImageCreateRequest{address, targetWidth, targetHeight});
    }
    // An oversized picture is given back here because it never reaches the cache that would
    // release it. Setting it to null then also logs the "no image" line below.
    if (image != nullptr &&
        (image->Width() > Limits::kBitmapSide || image->Height() > Limits::kBitmapSide)) {
        m_shared->LogLine(m_address + ": bitmap '" + address + "': larger than 4096 x 4096");
        image->Release();
        image = nullptr;
    }
    if (image == nullptr) {
        m_shared->LogLine(m_address + ": bitmap '" + address + "': no image");
    }
    // Adopt takes over the reference the hook returned without adding one. Null is stored too,
    // which is what makes a failure stick.
    m_images[key] = Ref<ImageInfo>::Adopt(image);
    return image;
}

std::unique_ptr<MovieView> MovieDef::CreateInstance() {
    return std::unique_ptr<MovieView>(new MovieView(this));
}

void FontLibrary::AddFontsFrom(const MovieDef& movie) {
    for (const FontDecl& f : movie.Fonts()) {
        m_patterns[f.name] = f.pattern;
    }
}

namespace {

// The whole text must be one finite number. from_chars ignores the locale and skips no blanks, so
// "1.5" passes while "", " 1", "+1" and "1.5px" fail. It does accept "inf" and "nan", hence the
// isfinite test. On failure out keeps its old value.
bool ParseFloat(const std::string& text, float& out) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    float v = 0;
    const auto r = std::from_chars(begin, end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

// Splits at runs of blanks, tabs, line ends and commas, so "1, 2 3" and "1,,2 3" both give three
// numbers. An empty text succeeds with an empty list, so callers must check the count. On failure
// out holds the numbers read so far.
bool ParseFloats(const std::string& text, std::vector<float>& out, size_t most) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' ||
                                   text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',' && text[j] != '\t' &&
               text[j] != '\n' && text[j] != '\r') {
            ++j;
        }
        // Tested before the next number is parsed, so a huge list stops at the limit instead of
        // growing first.
        if (out.size() >= most) {
            return false;
        }
        float v = 0;
        if (!ParseFloat(text.substr(i, j - i), v)) {
            return false;
        }
        out.push_back(v);
        i = j;
    }
    return true;
}

// Takes "#RRGGBB" or "#AARRGGBB" with digits in either case. out is written only when each digit
// is good.
bool ParseColor(const std::string& text, uint32_t& out) {
    if (text.size() != 7 && text.size() != 9) {
        return false;
    }
    if (text[0] != '#') {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char ch = text[i];
        uint32_t d = 0;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<uint32_t>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            d = static_cast<uint32_t>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            d = static_cast<uint32_t>(ch - 'A' + 10);
        } else {
            return false;
        }
        // Each digit shifts the value by four bits, and the eight digits of the long form just
        // fill the 32 bits.
        v = v << 4 | d;
    }
    // The short form has no alpha and becomes opaque: "#ff8000" gives 0xffff8000, while
    // "#80ff8000" gives 0x80ff8000.
    out = text.size() == 7 ? (0xff000000u | v) : v;
    return true;
}

// Case matters: "True" is refused. out stays as it was on failure, so a node keeps its default.
bool ParseBool(const std::string& text, bool& out) {
    if (text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

// Counts the element itself and all below it. Past four times the instance limit it stops adding,
// so a large result means just "too many", not an exact number. The recursion relies on
// ReadDocument having bounded the depth.
uint32_t CountElements(const Element& e) {
    uint32_t n = 1;
    for (const Element& c : e.children) {
        n += CountElements(c);
        if (n > Limits::kInstances * 4) {
            break;
        }
    }
    return n;
}

// A leaf has depth 1, so a root with one level of children has depth 2.
uint32_t Depth(const Element& e) {
    uint32_t d = 0;
    for (const Element& c : e.children) {
        d = std::max(d, Depth(c));
    }
    return d + 1;
}

// Keeps the slash so that a name can be appended directly: "ui/main.xml" gives "ui/", and
// "main.xml" gives an empty path.
std::string ParentPath(const std::string& address) {
    const size_t slash = address.find_last_of('/');
    return slash == std::string::npos ? std::string() : address.substr(0, slash + 1);
}

} // namespace

// Builds a movie's definitions from its elements; items with errors are skipped with a line.
class MovieBuilder {
public:
    // Holds references to both objects, so a builder must not outlive them. The address is copied
    // and serves as the base for relative names and as the start of Skip's log lines.
    MovieBuilder(KitShared& shared, MovieDef& def, const std::string& address)
        : m_shared(shared), m_def(def), m_file(address) {}

    // Expects an address that is already resolved, for the movie as well as for its libraries.
    // Errors are logged under that address, so a broken library is named itself rather than the
    // movie importing it.
    bool ReadDocument(const std::string& address, Element& root) {
        // ReadFile uses the opener without a test of its own, and the scripts are read through it
        // later. Both depend on this check having passed first.
        if (m_shared.fileOpener == nullptr || m_shared.reader == nullptr) {
            Fail(address, "no file opener or document reader");
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!ReadFile(address, Limits::kDocumentBytes, bytes)) {
            return false;
        }
        std::string error;
        // The reader is allowed one level more than the kit accepts, so that a tree that is too
        // deep can reach the depth check below and be reported as such.
        if (!m_shared.reader->Read(bytes.data(), bytes.size(), Limits::kNestingDepth + 1, root,
                                   error)) {
            Fail(address, "malformed document: " + error);
            return false;
        }
        // This bound also protects the recursive walks that follow: counting, reading nodes and
        // handing down the text fit.
        if (Depth(root) > Limits::kNestingDepth) {
            Fail(address, "nested deeper than 64");
            return false;
        }
        return true;
    }

    // Reads a whole file or fails. The limit is checked before the buffer is allocated, and it
    // must fit an int32_t because File::Read takes its count as one. An empty file succeeds with
    // no bytes.
    bool ReadFile(const std::string& address, uint32_t limit, std::vector<uint8_t>& bytes) {
        std::unique_ptr<File> file = m_shared.fileOpener->OpenFile(address.c_str());
        if (!file || !file->IsValid()) {
            Fail(address, "cannot open");
            return false;
        }
        const int64_t length = file->Length();
        if (length < 0 || length > static_cast<int64_t>(limit)) {
            Fail(address, "larger than " + std::to_string(limit) + " bytes");
            return false;
        }
        bytes.resize(static_cast<size_t>(length));
        int64_t got = 0;
        // Read may return less than was asked for, so the loop goes on until the announced length
        // is reached. A 0 here means the file ended before that length and counts as an error.
        while (got < length) {
            const int32_t n = file->Read(bytes.data() + got, static_cast<int32_t>(length - got));
            if (n <= 0) {
                Fail(address, "read error");
                return false;
            }
            got += n;
        }
        return true;
    }

    // A host's URL builder decides alone when there is one. Otherwise a name with a ':' is taken
    // as a full address, and any other is put behind the movie's folder: "btn.xml" named in
    // "ui/main.xml" becomes "ui/btn.xml".
    std::string Resolve(const std::string& name) const {
        if (m_shared.urlBuilder != nullptr) {
            return m_shared.urlBuilder->BuildUrl(UrlLocation{name, ParentPath(m_file)});
        }
        if (name.find(':') != std::string::npos) {
            return name;
        }
        return ParentPath(m_file) + name;
    }

    // False means the movie cannot be used. The definition may be half filled by then, and the
    // caller has to release it.
    bool Build(const Element& root) {
        if (root.name != "movie") {
            Fail(m_file, "root element is '" + root.name + "', not 'movie'");
            return false;
        }
        // The extra one is for the root element. Fonts and imports are counted here as well, so
        // this is a rough bound taken before any node is built; m_count keeps the tally of the
        // nodes themselves.
        if (CountElements(root) > Limits::kInstances + 1) {
            Fail(m_file, "more than 20000 instances");
            return false;
        }
        if (!ReadInfo(root, m_def.m_info)) {
            return false;
        }
        m_def.m_root.kind = NodeKind::Sprite;
        m_def.m_root.name = "_root";
        // Fonts and imports are handled before any node, wherever they stand in the document.
        // Imported nodes therefore use up the common instance limit first, and the movie's own
        // nodes beyond it are skipped one by one.
        for (const Element& child : root.children) {
            if (child.name == "font") {
                ReadFont(child);
            } else if (child.name == "import") {
                if (!ReadImport(child)) {
                    return false;
                }
            }
        }
        ReadChildren(root, m_def.m_root, "movie");
        if (const std::string* fit = root.Find("textFit")) {
            TextFit all = TextFit::Unset;
            std::string why;
            if (!ParseFit(*fit, all, why)) {
                Fail(m_file, "movie: textFit " + why);
                return false;
            }
            // Must follow ReadChildren, which fills the tree that is walked here. The walk starts
            // at the root node, so texts in imported symbols, which are kept in a separate table,
            // are not touched.
            GiveFit(m_def.m_root, all);
        }
        // The movie's own script is not optional once it is named: a read or syntax error refuses
        // the whole movie, whereas a library only loses its script.
        if (const std::string* script = root.Find("script")) {
            const std::string address = Resolve(*script);
            std::vector<uint8_t> bytes;
            if (!ReadFile(address, Limits::kScriptBytes, bytes)) {
                return false;
            }
            m_def.m_script.assign(bytes.begin(), bytes.end());
            // The name is kept as the document writes it, not as resolved, and the syntax check
            // gets the same form.
            m_def.m_scriptName = *script;
            std::string error;
            if (!CheckScriptSyntax(m_def.m_script, *script, error)) {
                Fail(m_file, "script: " + error);
                return false;
            }
        }
        return true;
    }

    // Names must match exactly, in lower case. On failure out is untouched and why holds the
    // reason for the caller's log line.
    static bool ParseFit(const std::string& value, TextFit& out, std::string& why) {
        static const std::pair<const char*, TextFit> kFits[] = {{"none", TextFit::None},
                                                                {"cut", TextFit::Cut},
                                                                {"shrink", TextFit::Shrink},
                                                                {"wrap", TextFit::Wrap}};
        for (const auto& [name, fit] : kFits) {
            if (value == name) {
                out = fit;
                return true;
            }
        }
        why = "not none, cut, shrink or wrap";
        return false;
    }

    // The movie's way to fit goes to every text that names none.
    static void GiveFit(NodeDef& node, TextFit fit) {
        if (node.kind == NodeKind::Text && node.fit == TextFit::Unset) {
            node.fit = fit;
        }
        for (NodeDef& child : node.children) {
            GiveFit(child, fit);
        }
    }

    // Used by both Build and GetMovieInfo. An unknown attribute on the root refuses the movie,
    // while on a node it costs just that node. info is written only after all checks have passed.
    bool ReadInfo(const Element& root, MovieInfo& info) {
        for (const auto& a : root.attributes) {
            if (a.first != "width" && a.first != "height" && a.first != "frameRate" &&
                a.first != "script" && a.first != "textFit") {
                Fail(m_file, "movie: unknown attribute '" + a.first + "'");
                return false;
            }
        }
        float w = 0, h = 0, rate = 0;
        const std::string* ws = root.Find("width");
        const std::string* hs = root.Find("height");
        const std::string* rs = root.Find("frameRate");
        // The null tests come first because the parsing dereferences these pointers. The range
        // tests also keep the conversion to whole numbers below within bounds.
        if (ws == nullptr || hs == nullptr || rs == nullptr || !ParseFloat(*ws, w) ||
            !ParseFloat(*hs, h) || !ParseFloat(*rs, rate) || w < 1 || h < 1 ||
            w > Limits::kCoordinate || h > Limits::kCoordinate || rate <= 0 || rate > 1000) {
            Fail(m_file, "movie: width, height and frameRate must be positive numbers in range");
            return false;
        }
        // Fractions are cut off, so a width of 550.9 becomes 550. As w is at least 1, the result
        // cannot be 0.
        info.width = static_cast<uint32_t>(w);
        info.height = static_cast<uint32_t>(h);
        info.frameRate = rate;
        return true;
    }

    void ReadFont(const Element& e) {
        const std::string* name = e.Find("name");
        const std::string* pattern = e.Find("pattern");
        // With both attributes found, a count of two rules out extra ones. An empty name is
        // refused, but an empty pattern is accepted.
        if (name == nullptr || pattern == nullptr || name->empty() || e.attributes.size() != 2) {
            Skip("movie/font", "needs exactly a name and a pattern");
            return;
        }
        m_def.m_fonts.push_back(FontDecl{*name, *pattern});
    }

    // Returns false only when the import would break the instance limit, which ends the load. Any
    // other problem is logged and returns true, so the movie goes on without that library.
    bool ReadImport(const Element& e) {
        const std::string* address = e.Find("address");
        if (address == nullptr || e.attributes.size() != 1) {
            Skip("movie/import", "needs exactly an address");
            return true;
        }
        // Well-formed imports count even if their file then fails to load, which bounds the number
        // of files opened. The seventeenth is skipped.
        if (++m_imports > 16) {
            Skip("movie/import", "more than 16 imports");
            return true;
        }
        Element lib;
        const std::string resolved = Resolve(*address);
        if (!ReadDocument(resolved, lib)) {
            return true; // a missing library leaves its symbols missing
        }
        if (lib.name != "library") {
            Skip("movie/import '" + *address + "'", "root element is not 'library'");
            return true;
        }
        // Here m_count holds the nodes of earlier imports, as the movie's own come later. With
        // 15000 so far, a library of 5001 elements, its root included, is refused at 20001.
        if (m_count + CountElements(lib) > Limits::kInstances) {
            Fail(m_file, "more than 20000 instances with the imports");
            return false;
        }
        // A temporary parent lets libraries go through the same reading as a movie. Its direct
        // children become the symbols, each with its subtree.
        NodeDef holder;
        ReadChildren(lib, holder, "library '" + *address + "'");
        for (NodeDef& symbol : holder.children) {
            // The name is copied before the node is moved, as the move may empty it. A symbol of a
            // later import replaces an earlier one of the same name.
            std::string name = symbol.name;
            m_def.m_symbols[name] = std::move(symbol);
        }
        ReadLibraryScript(lib, *address);
        return true;
    }

    // A library's script is named as imports are and runs in every movie that imports the
    // library, ahead of the movie's own; a library whose script fails keeps its symbols.
    void ReadLibraryScript(const Element& lib, const std::string& address) {
        const std::string* script = lib.Find("script");
        if (script == nullptr) {
            return;
        }
        const std::string where = "library '" + address + "'";
        std::vector<uint8_t> bytes;
        // The path is resolved against the movie's folder, not the library's. A failed read logs
        // two lines: the cause from ReadFile and the skip from here.
        if (script->empty() || !ReadFile(Resolve(*script), Limits::kScriptBytes, bytes)) {
            Skip(where, "its script cannot be read");
            return;
        }
        LibraryScript entry{*script, std::string(bytes.begin(), bytes.end())};
        std::string error;
        if (!CheckScriptSyntax(entry.source, entry.name, error)) {
            Skip(where, "script: " + error);
            return;
        }
        // Entries are appended in the order of the import elements.
        m_def.m_libraryScripts.push_back(std::move(entry));
    }

    // Reads the child elements into a parent node. A bad child is logged and left out, so the
    // parent stands even if all its children fail.
    void ReadChildren(const Element& parent, NodeDef& into, const std::string& where) {
        std::set<std::string> names;
        for (const Element& child : parent.children) {
            // Build has already handled these at the top of a movie, so there they are passed over
            // silently; elsewhere they are logged.
            if (child.name == "font" || child.name == "import") {
                if (parent.name != "movie") {
                    Skip(where + "/" + child.name, "only at the top of a movie");
                }
                continue;
            }
            NodeDef node;
            // The last argument tells ReadNode whether the parent is a button, which may hold only
            // states.
            if (!ReadNode(child, node, where, into.kind == NodeKind::Button)) {
                continue;
            }
            if (node.name.empty()) {
                // The counter runs through the whole builder, libraries included, and a node is
                // numbered after its children. An unnamed shape inside an unnamed sprite becomes
                // "instance1" and the sprite "instance2".
                node.name = "instance" + std::to_string(++m_unnamed);
            }
            // Names need to differ among siblings only. The first one wins, but a dropped
            // duplicate has been read in full, so its nodes still count towards the instance
            // limit.
            if (!names.insert(node.name).second) {
                Skip(where + "/" + child.name + " '" + node.name + "'",
                     "a sibling has the same name");
                continue;
            }
            into.children.push_back(std::move(node));
        }
    }

    // Fills one node and, through ReadChildren, its subtree. False drops the node with everything
    // below it, after the reason has been logged.
    bool ReadNode(const Element& e, NodeDef& node, const std::string& where, bool inButton) {
        const std::string* nameAttr = e.Find("name");
        const std::string here =
            where + "/" + e.name + (nameAttr != nullptr ? " '" + *nameAttr + "'" : std::string());
        // The four button states are plain sprites, told apart by the role set below.
        static const std::map<std::string, NodeKind> kKinds = {
            {"sprite", NodeKind::Sprite}, {"shape", NodeKind::Shape},
            {"bitmap", NodeKind::Bitmap}, {"text", NodeKind::Text},
            {"button", NodeKind::Button}, {"mask", NodeKind::Mask},
            {"up", NodeKind::Sprite},     {"over", NodeKind::Sprite},
            {"down", NodeKind::Sprite},   {"hit", NodeKind::Sprite}};
        const auto kind = kKinds.find(e.name);
        if (kind == kKinds.end()) {
            Skip(here, "unknown element");
            return false;
        }
        const bool state =
            e.name == "up" || e.name == "over" || e.name == "down" || e.name == "hit";
        // The two must agree: a state needs a button as its parent, and a button takes nothing but
        // states.
        if (state != inButton) {
            Skip(here, state ? "a button state outside a button" : "a button holds only states");
            return false;
        }
        node.kind = kind->second;
        node.role = e.name == "up"     ? ButtonRole::Up
                    : e.name == "over" ? ButtonRole::Over
                    : e.name == "down" ? ButtonRole::Down
                    : e.name == "hit"  ? ButtonRole::Hit
                                       : ButtonRole::None;
        // An unnamed state takes its element's name, so a second unnamed "up" in the same button
        // is refused as a duplicate sibling.
        if (state && nameAttr == nullptr) {
            node.name = e.name;
        }
        // Counted before the attributes are read, so nodes rejected later use up the limit too and
        // the total work stays bounded.
        if (++m_count > Limits::kInstances) {
            Skip(here, "more than 20000 instances");
            return false;
        }
        std::shared_ptr<ShapeDef> shape;
        if (node.kind == NodeKind::Shape) {
            shape = std::make_shared<ShapeDef>();
        }
        bool hasPoints = false;
        // One bad attribute drops the whole node. An empty reason means that ReadAttribute did not
        // know the key for this kind of node.
        for (const auto& [key, value] : e.attributes) {
            std::string why;
            if (!ReadAttribute(node, shape.get(), key, value, why, hasPoints)) {
                Skip(here, why.empty() ? "unknown attribute '" + key + "'"
                                       : "attribute '" + key + "': " + why);
                return false;
            }
        }
        // A non-empty text attribute takes precedence over the element's body.
        if (!e.text.empty() && node.kind == NodeKind::Text && node.text.empty()) {
            node.text = Utf8ToWide(e.text);
            // The length is counted in UTF-16 units, so a character outside the basic plane counts
            // as two.
            if (node.text.size() > Limits::kTextLength) {
                Skip(here, "text longer than 4096 characters");
                return false;
            }
        }
        // These checks wait until all attributes are in, since kind, fill, points and bitmap may
        // come in any order.
        if (shape) {
            if (shape->kind == ShapeDef::Kind::Polygon && !hasPoints) {
                Skip(here, "a polygon needs points");
                return false;
            }
            if (shape->fill == ShapeDef::Fill::Bitmap && shape->bitmap.empty()) {
                Skip(here, "a bitmap fill needs a bitmap");
                return false;
            }
            std::string error;
            // Tessellation happens once, at load time, with the curve error set at that moment. A
            // shape that cannot be tessellated costs just its own node.
            if (!TessellateShape(*shape, m_shared.renderConfig.maxCurvePixelError, error)) {
                Skip(here, error);
                return false;
            }
            node.shape = std::move(shape);
        }
        // Shapes, bitmaps and texts are leaves; the other kinds may hold children.
        if (node.kind == NodeKind::Shape || node.kind == NodeKind::Bitmap ||
            node.kind == NodeKind::Text) {
            if (!e.children.empty()) {
                Skip(here, "holds no children");
                return false;
            }
        } else {
            ReadChildren(e, node, here);
        }
        return true;
    }

    // Has three outcomes: true when the value was stored, false with a reason when the value is
    // bad, and false with an empty reason when the key is unknown. Keys common to all kinds are
    // tried first, then those of bitmaps and texts, then those of shapes, so a width on a sprite
    // ends up as unknown.
    bool ReadAttribute(NodeDef& node, ShapeDef* shape, const std::string& key,
                       const std::string& value, std::string& why, bool& hasPoints) {
        float f = 0;
        // Stores the number only if it parses and lies within the bounds, both included; otherwise
        // it sets why and leaves the field alone.
        auto number = [&](float& out, float lo, float hi) {
            if (!ParseFloat(value, f)) {
                why = "not a number";
                return false;
            }
            if (f < lo || f > hi) {
                why = "out of range";
                return false;
            }
            out = f;
            return true;
        };
        constexpr float kC = Limits::kCoordinate;
        if (key == "name") {
            if (value.empty() || value.find('.') != std::string::npos) {
                why = "empty or holds a '.'";
                return false;
            }
            node.name = value;
            return true;
        }
        if (key == "x")
            return number(node.x, -kC, kC);
        if (key == "y")
            return number(node.y, -kC, kC);
        if (key == "scaleX")
            return number(node.scaleX, -1000.0f, 1000.0f);
        if (key == "scaleY")
            return number(node.scaleY, -1000.0f, 1000.0f);
        if (key == "rotation")
            return number(node.rotation, -1e6f, 1e6f);
        if (key == "alpha")
            return number(node.alpha, 0.0f, 1.0f);
        if (key == "visible") {
            if (!ParseBool(value, node.visible)) {
                why = "not true or false";
                return false;
            }
            return true;
        }
        if (key == "blendMode") {
            if (!BlendModeFromName(value, node.blend)) {
                why = "unknown blend mode";
                return false;
            }
            return true;
        }
        if (key == "colorTransform") {
            std::vector<float> v;
            if (!ParseFloats(value, v, 8) || v.size() != 8) {
                why = "needs eight numbers";
                return false;
            }
            // The text lists the four factors and then the four offsets, each as r g b a, while
            // the struct pairs them per channel. "1 1 1 0.5 255 0 0 0" thus gives aMul 0.5 and
            // rAdd 255.
            node.colorTransform = ColorTransform{v[0], v[4], v[1], v[5], v[2], v[6], v[3], v[7]};
            return true;
        }
        if (node.kind == NodeKind::Bitmap || node.kind == NodeKind::Text) {
            if (key == "width")
                return number(node.width, 0.0f, kC);
            if (key == "height")
                return number(node.height, 0.0f, kC);
        }
        if (node.kind == NodeKind::Bitmap) {
            if (key == "src") {
                node.src = value;
                return true;
            }
            if (key == "smooth") {
                if (!ParseBool(value, node.smooth)) {
                    why = "not true or false";
                    return false;
                }
                return true;
            }
        }
        if (node.kind == NodeKind::Text) {
            if (key == "font") {
                node.font = value;
                return true;
            }
            if (key == "size")
                return number(node.size, 1.0f, 512.0f);
            if (key == "color") {
                if (!ParseColor(value, node.color)) {
                    why = "not a colour";
                    return false;
                }
                return true;
            }
            if (key == "align") {
                if (value == "left")
                    node.align = TextAlign::Left;
                else if (value == "center")
                    node.align = TextAlign::Center;
                else if (value == "right")
                    node.align = TextAlign::Right;
                else {
                    why = "not left, center or right";
                    return false;
                }
                return true;
            }
            if (key == "fit") {
                return ParseFit(value, node.fit, why);
            }
            if (key == "locId") {
                node.locId = value;
                return true;
            }
            if (key == "text") {
                // A cheap test before the conversion. A UTF-8 character has at most four bytes, so
                // more than 16384 bytes cannot fit into 4096 units; the exact test follows on the
                // converted text.
                if (value.size() > Limits::kTextLength * 4) {
                    why = "longer than 4096 characters";
                    return false;
                }
                node.text = Utf8ToWide(value);
                if (node.text.size() > Limits::kTextLength) {
                    why = "longer than 4096 characters";
                    return false;
                }
                return true;
            }
        }
        // The pointer is set for shape nodes only, so for other kinds the keys below fall through
        // to the unknown case.
        if (shape != nullptr) {
            if (key == "kind") {
                if (value == "rect")
                    shape->kind = ShapeDef::Kind::Rect;
                else if (value == "roundrect")
                    shape->kind = ShapeDef::Kind::RoundRect;
                else if (value == "ellipse")
                    shape->kind = ShapeDef::Kind::Ellipse;
                else if (value == "polygon")
                    shape->kind = ShapeDef::Kind::Polygon;
                else {
                    why = "unknown shape kind";
                    return false;
                }
                return true;
            }
            if (key == "width")
                return number(shape->width, 0.0f, kC);
            if (key == "height")
                return number(shape->height, 0.0f, kC);
            if (key == "radius")
                return number(shape->radius, 0.0f, kC);
            if (key == "points") {
                // The list is flat, x and y in turn, so an odd count is refused. Two points are
                // the least, and the cap is doubled because each point takes two numbers.
                if (!ParseFloats(value, shape->points, 2 * Limits::kVerticesPerShape) ||
                    shape->points.size() % 2 != 0 || shape->points.size() < 4) {
                    why = "needs pairs of numbers, at most 65535";
                    return false;
                }
                for (float p : shape->points) {
                    if (p < -kC || p > kC) {
                        why = "out of range";
                        return false;
                    }
                }
                // Lets ReadNode tell a polygon without points from one whose points were read,
                // whatever order the attributes had.
                hasPoints = true;
                return true;
            }
            if (key == "closed") {
                if (!ParseBool(value, shape->closed)) {
                    why = "not true or false";
                    return false;
                }
                return true;
            }
            if (key == "fill") {
                if (value == "none")
                    shape->fill = ShapeDef::Fill::None;
                else if (value == "solid")
                    shape->fill = ShapeDef::Fill::Solid;
                else if (value == "gouraud")
                    shape->fill = ShapeDef::Fill::Gouraud;
                else if (value == "bitmap")
                    shape->fill = ShapeDef::Fill::Bitmap;
                else {
                    why = "unknown fill";
                    return false;
                }
                return true;
            }
            if (key == "color" || key == "lineColor") {
                if (!ParseColor(value, key == "color" ? shape->color : shape->lineColor)) {
                    why = "not a colour";
                    return false;
                }
                return true;
            }
            // Unlike the points, colours are separated by spaces only; a comma would become part
            // of a colour and fail. Their number is not compared with the points here, which may
            // not have been read yet.
            if (key == "colors") {
                shape->colors.clear();
                size_t i = 0;
                while (i < value.size()) {
                    while (i < value.size() && value[i] == ' ')
                        ++i;
                    size_t j = value.find(' ', i);
                    // The last colour has no space behind it and runs to the end of the text.
                    if (j == std::string::npos)
                        j = value.size();
                    if (j > i) {
                        uint32_t c = 0;
                        if (shape->colors.size() >= Limits::kVerticesPerShape ||
                            !ParseColor(value.substr(i, j - i), c)) {
                            why = "not a list of colours";
                            return false;
                        }
                        shape->colors.push_back(c);
                    }
                    i = j;
                }
                if (shape->colors.empty()) {
                    why = "not a list of colours";
                    return false;
                }
                return true;
            }
            if (key == "lineWidth")
                return number(shape->lineWidth, 0.0f, 1000.0f);
            if (key == "bitmap") {
                shape->bitmap = value;
                return true;
            }
            if (key == "bitmapMatrix") {
                std::vector<float> v;
                if (!ParseFloats(value, v, 6) || v.size() != 6) {
                    why = "needs six numbers a b c d tx ty";
                    return false;
                }
                // The text has the order a b c d tx ty, with its b and c swapped against Matrix2D.
                // "1 2 3 4 5 6" gives x' = x + 3y + 5 and y' = 2x + 4y + 6.
                shape->bitmapMatrix = Matrix2D{v[0], v[2], v[4], v[1], v[3], v[5]};
                Matrix2D inverse;
                // The inverse is computed just to find out whether there is one; the result itself
                // is dropped.
                if (!shape->bitmapMatrix.Inverse(inverse)) {
                    why = "singular";
                    return false;
                }
                return true;
            }
            if (key == "wrap") {
                if (value == "repeat")
                    shape->wrap = WrapMode::Repeat;
                else if (value == "clamp")
                    shape->wrap = WrapMode::Clamp;
                else {
                    why = "not repeat or clamp";
                    return false;
                }
                return true;
            }
            if (key == "smooth") {
                if (!ParseBool(value, shape->smooth)) {
                    why = "not true or false";
                    return false;
                }
                return true;
            }
        }
        // No branch knew the key. why is still empty, which the caller reports as an unknown
        // attribute.
        return false;
    }

    // Only logs; the caller still has to return its own failure. Callers pass the file at fault,
    // which may be a library or a script.
    void Fail(const std::string& file, const std::string& reason) {
        m_shared.LogLine(file + ": " + reason);
    }
    // Starts with the movie's address even for items of a library, so where has to say which
    // library it is.
    void Skip(const std::string& where, const std::string& reason) {
        m_shared.LogLine(m_file + ": " + where + ": " + reason + "; skipped");
    }

private:
    KitShared& m_shared;
    MovieDef& m_def;
    std::string m_file;
    // Nodes read so far in the movie and all its imports together, including those dropped after
    // being counted.
    uint32_t m_count = 0;
    uint32_t m_unnamed = 0;
    uint32_t m_imports = 0;
};

// The whole document is read and parsed, but no node is built and no import or script is opened.
// out is written only on success.
bool Loader::GetMovieInfo(const char* address, MovieInfo& out) {
    if (address == nullptr) {
        return false;
    }
    // The builder needs a definition to refer to, though ReadInfo writes to out instead. Ref
    // releases this one on each way out.
    Ref<MovieDef> def = Ref<MovieDef>::Adopt(new MovieDef());
    def->m_shared = m_shared;
    MovieBuilder builder(*m_shared, *def, address);
    Element root;
    if (!builder.ReadDocument(address, root)) {
        return false;
    }
    if (root.name != "movie") {
        builder.Fail(address, "root element is '" + root.name + "', not 'movie'");
        return false;
    }
    return builder.ReadInfo(root, out);
}

// The caller receives the one reference and has to release it. Null stands for any failure, with
// the reason in the log except when the address itself is null.
MovieDef* Loader::CreateMovie(const char* address) {
    if (address == nullptr) {
        return nullptr;
    }
    auto* def = new MovieDef();
    def->m_shared = m_shared;
    def->m_address = address;
    MovieBuilder builder(*m_shared, *def, address);
    Element root;
    // Build runs only on a document that was read. Whatever it filled in before failing goes away
    // with the release of the definition.
    if (!builder.ReadDocument(address, root) || !builder.Build(root)) {
        def->Release();
        return nullptr;
    }
    return def;
}

} // namespace amv::flash
