/*
 * Turns a movie's definitions into a live tree of nodes, runs its scripts against that tree, and
 * moves, hit-tests and draws it. Parents own their child nodes; m_nodes is only an index from id
 * to raw pointer, so a node must leave the index before it is destroyed. A script call can remove
 * nodes, which is why tweens, hover and press state hold ids that are looked up again after each
 * call. Advance runs the tweens and their callbacks, then a postponed restart, then text layout;
 * Display lays out what changed since and draws. A restart asked for from inside a script waits in
 * m_restartPending until Settle finds the script idle.
 */
#include "platform/flash/MovieView.h"

#include "platform/flash/Loader.h"
#include "platform/flash/Script.h"
#include "platform/flash/Tessellator.h"
#include "platform/flash/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace amv::flash {

namespace {
// RunTweens scans the whole list for each completion, so this also bounds the work of one pass.
constexpr size_t kMaxTweens = 4096;
// Completions handled in one advance; the rest finish in the next.
constexpr int kMaxCompletions = 1024;
constexpr float kDegrees = 3.14159265358979f / 180.0f;

double Ease(int kind, double t) {
    switch (kind) {
    case 1:
        return t * t;
    case 2:
        return t * (2.0 - t);
    case 3:
        return t < 0.5 ? 2.0 * t * t : -1.0 + (4.0 - 2.0 * t) * t;
    default:
        return t;
    }
}

// Levels in the subtree, the node itself included: a leaf is 1, a sprite holding one shape is 2.
// CloneInto adds this to the depth above the new node.
uint32_t DefDepth(const NodeDef& def) {
    uint32_t d = 0;
    for (const NodeDef& c : def.children) {
        d = std::max(d, DefDepth(c));
    }
    return d + 1;
}

// Nodes that Instantiate will make from this definition, itself included, so the instance limit
// can be checked before any is made.
uint32_t CountDefs(const NodeDef& def) {
    uint32_t n = 1;
    for (const NodeDef& c : def.children) {
        n += CountDefs(c);
    }
    return n;
}

// Reads a number out of a script or host value; out is written only on success. A string must be a
// number to its last character: "12.5" gives 12.5, while "12px" and "" fail.
bool ToNumber(const Value& v, float& out) {
    double d = 0;
    if (v.GetType() == Value::Type::Number || v.GetType() == Value::Type::Boolean) {
        d = v.GetNumber();
    } else if (v.GetType() == Value::Type::String || v.GetType() == Value::Type::WideString) {
        const std::string s =
            v.GetType() == Value::Type::String ? v.GetString() : WideToUtf8(v.GetWide());
        char* end = nullptr;
        d = std::strtod(s.c_str(), &end);
        if (s.empty() || end == nullptr || *end != '\0') {
            return false;
        }
    } else {
        return false;
    }
    // strtod also accepts "nan" and "inf", which must not reach the tree.
    if (!std::isfinite(d)) {
        return false;
    }
    out = static_cast<float>(d);
    return true;
}
} // namespace

// Scale is applied first, then rotation, then translation, so scaleX multiplies the a and c pair
// and scaleY the b and d pair. With rotation 90 and scaleX 2, a comes to about 0 and c to 2.
Matrix2D ViewNode::Local() const {
    const float r = rotation * kDegrees;
    const float cs = std::cos(r), sn = std::sin(r);
    Matrix2D m;
    m.a = cs * scaleX;
    m.b = -sn * scaleY;
    m.c = sn * scaleX;
    m.d = cs * scaleY;
    m.tx = x;
    m.ty = y;
    return m;
}

// The node's alpha scales both the factor and the offset, because it fades the result of the
// colour transform: (A * aMul + aAdd) * alpha. Scaling aMul alone would leave the offset visible
// at alpha 0.
ColorTransform ViewNode::LocalColor() const {
    ColorTransform c = colorTransform;
    c.aMul *= alpha;
    c.aAdd *= alpha;
    return c;
}

// Dotted path from the topmost node down; the root contributes its own name, whatever that is.
std::string ViewNode::Path() const {
    return parent == nullptr ? name : parent->Path() + "." + name;
}

// The viewport starts at the stage's size, so ToStage scales by 1, and it is set before Build
// because Build already runs the movie's scripts.
MovieView::MovieView(MovieDef* def) : m_def(def) {
    m_viewport.bufferWidth = m_viewport.width = static_cast<int32_t>(def->Width());
    m_viewport.bufferHeight = m_viewport.height = static_cast<int32_t>(def->Height());
    Build();
}

MovieView::~MovieView() {
    // The script goes first: its finalizers may still reach the tree.
    m_script.reset();
}

void MovieView::LogLine(const std::string& line) const {
    m_def->Shared().LogLine(m_def->Address() + ": " + line);
}

// Makes the tree and then the script, in that order, since the chunks may look up nodes as they
// run. If the script state cannot be opened the tree still stands and is laid out. The constructor
// and Restart both come through here.
void MovieView::Build() {
    // Restart clears the nodes without going through Forget, so the count has to start over here.
    // m_nextId is left running, so an id from the previous tree does not name a node of the new
    // one.
    m_instances = 0;
    m_root = Instantiate(m_def->Root(), nullptr);
    m_script = std::make_unique<ScriptState>(*this, m_def->Shared().scriptLimits);
    if (!m_script->IsOpen()) {
        LogLine("script: cannot open a script state");
    } else {
        for (const LibraryScript& library : m_def->LibraryScripts()) {
            m_script->RunChunk(library.source, library.name);
        }
        if (!m_def->Script().empty()) {
            m_script->RunChunk(m_def->Script(), m_def->ScriptName());
        }
    }
    // Comes after the chunks, so texts they set are laid out once with their final content.
    Layout();
}

// Stores a raw pointer; it stays good while the tree grows because each node is its own heap
// object. Forget takes it out again.
void MovieView::Register(ViewNode& node) {
    m_nodes[node.id] = &node;
}

// Builds the node and its subtree depth first, numbering and registering each. Most fields are
// copied so that a script can change one instance alone, but the shape is shared with the
// definition and must not be altered through a node. The limits are not checked here; CloneInto
// does that before it calls.
std::unique_ptr<ViewNode> MovieView::Instantiate(const NodeDef& def, ViewNode* parent) {
    auto node = std::make_unique<ViewNode>();
    node->id = m_nextId++;
    node->kind = def.kind;
    node->role = def.role;
    node->name = def.name;
    node->parent = parent;
    node->x = def.x;
    node->y = def.y;
    node->scaleX = def.scaleX;
    node->scaleY = def.scaleY;
    node->rotation = def.rotation;
    node->alpha = def.alpha;
    node->visible = def.visible;
    node->blend = def.blend;
    node->colorTransform = def.colorTransform;
    node->shape = def.shape;
    node->src = def.src;
    node->width = def.width;
    node->height = def.height;
    node->smooth = def.smooth;
    node->font = def.font;
    node->size = def.size;
    node->color = def.color;
    node->align = def.align;
    node->fit = def.fit;
    node->locId = def.locId;
    // A localized text holds its key in a form for the translator: locId "menu.play" becomes
    // "{id:menu.play}". Translate later puts the result in shown and leaves this as it is.
    node->text = def.locId.empty() ? def.text : u"{id:" + Utf8ToWide(def.locId) + u"}";
    // A bitmap without a src shows nothing until its script gives it a picture.
    if (def.kind == NodeKind::Bitmap && !def.src.empty()) {
        node->image = m_def->GetImage(def.src, static_cast<uint32_t>(def.width),
                                      static_cast<uint32_t>(def.height));
    } else if (def.shape && def.shape->fill == ShapeDef::Fill::Bitmap) {
        node->image = m_def->GetImage(def.shape->bitmap, 0, 0);
    }
    ++m_instances;
    Register(*node);
    for (const NodeDef& child : def.children) {
        node->children.push_back(Instantiate(child, node.get()));
    }
    return node;
}

// Null once the node has been removed, which is how holders of an id learn of it.
ViewNode* MovieView::NodeById(uint32_t id) const {
    const auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second;
}

// The first child with the name wins, which is why CloneInto refuses a name already taken.
ViewNode* MovieView::FindChild(const ViewNode& node, std::string_view name) {
    for (const auto& child : node.children) {
        if (child->name == name) {
            return child.get();
        }
    }
    return nullptr;
}

// Walks a dotted path from the root, one child name at a time; null as soon as a part is missing.
// "_root.panel.ok" and "panel.ok" reach the same node, and both "_root" and "" give the root
// itself.
ViewNode* MovieView::FindNode(const std::string& path) const {
    if (!m_root) {
        return nullptr;
    }
    ViewNode* node = m_root.get();
    size_t i = 0;
    // The prefix counts only as a whole part, so a child named "_rootling" is still looked up by
    // its full name.
    if (path.rfind("_root", 0) == 0 && (path.size() == 5 || path[5] == '.')) {
        i = path.size() == 5 ? 5 : 6;
    }
    while (i < path.size()) {
        size_t dot = path.find('.', i);
        if (dot == std::string::npos) {
            dot = path.size();
        }
        ViewNode* next = FindChild(*node, std::string_view(path).substr(i, dot - i));
        if (next == nullptr) {
            return nullptr;
        }
        node = next;
        i = dot + 1;
    }
    return node;
}

// Clears what refers to the subtree by id: hover, press, the index, the instance count and the
// script's own record. It must run while the nodes still exist. Tweens are not touched here;
// RunTweens drops them when it no longer finds their node.
void MovieView::Forget(ViewNode& node) {
    for (auto& child : node.children) {
        Forget(*child);
    }
    for (uint32_t m = 0; m < kMouseCount; ++m) {
        if (m_hover[m] == node.id) {
            m_hover[m] = 0;
        }
        if (m_pressed[m] == node.id) {
            m_pressed[m] = 0;
        }
    }
    m_nodes.erase(node.id);
    --m_instances;
    if (m_script) {
        m_script->ForgetNode(node.id);
    }
}

// Destroys the node and its subtree, so the reference passed in is dead when this returns true.
// The root has no parent and is refused.
bool MovieView::RemoveNode(ViewNode& node) {
    ViewNode* parent = node.parent;
    if (parent == nullptr) {
        return false;
    }
    // Has to come before the erase below, which frees the nodes this walks.
    Forget(node);
    auto& list = parent->children;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<ViewNode>& c) { return c.get() == &node; }),
               list.end());
    return true;
}

// Adds a copy of a definition under parent and returns it, or null with nothing changed. The
// template is first sought among the library symbols and then as a path into the movie's own
// definitions. The copy comes from the definition, so changes a script made to a live node of that
// path are not carried over.
ViewNode* MovieView::CloneInto(ViewNode& parent, const std::string& templ,
                               const std::string& name) {
    // A dot separates path parts, so a name holding one could never be found by FindNode.
    if (name.empty() || name.find('.') != std::string::npos) {
        return nullptr;
    }
    for (const auto& child : parent.children) {
        if (child->name == name) {
            return nullptr;
        }
    }
    const NodeDef* def = m_def->FindSymbol(templ);
    if (def == nullptr) {
        // A path into the movie's own definitions.
        def = &m_def->Root();
        size_t i = templ.rfind("_root", 0) == 0 ? std::min<size_t>(templ.size(), 6) : 0;
        while (def != nullptr && i < templ.size()) {
            size_t dot = templ.find('.', i);
            if (dot == std::string::npos) {
                dot = templ.size();
            }
            const std::string part = templ.substr(i, dot - i);
            const NodeDef* next = nullptr;
            for (const NodeDef& c : def->children) {
                if (c.name == part) {
                    next = &c;
                }
            }
            def = next;
            i = dot + 1;
        }
        // The whole movie is not a template: a path that ends at the root is refused.
        if (def == &m_def->Root()) {
            def = nullptr;
        }
    }
    uint32_t depth = 1; // the movie element above the root
    // Counts parent and all its ancestors. For a parent that is the root, depth becomes 2; a
    // template of two levels then reaches 4, well within the limit of 64.
    for (const ViewNode* n = &parent; n != nullptr; n = n->parent) {
        ++depth;
    }
    // Clones into clones must not nest deeper than a movie may.
    if (def == nullptr || m_instances + CountDefs(*def) > Limits::kInstances ||
        depth + DefDepth(*def) > Limits::kNestingDepth) {
        return nullptr;
    }
    auto node = Instantiate(*def, &parent);
    node->name = name;
    ViewNode* raw = node.get();
    // This may reallocate the list, but only the owning pointers move, so raw and references to
    // other nodes stay valid.
    parent.children.push_back(std::move(node));
    return raw;
}

// Also serves as the test for whether p names a numeric property, which SetProperty relies on; out
// is left alone when it does not.
bool MovieView::GetNumber(const ViewNode& node, const std::string& p, float& out) {
    if (p == "x")
        out = node.x;
    else if (p == "y")
        out = node.y;
    else if (p == "scaleX")
        out = node.scaleX;
    else if (p == "scaleY")
        out = node.scaleY;
    else if (p == "rotation")
        out = node.rotation;
    else if (p == "alpha")
        out = node.alpha;
    else
        return false;
    return true;
}

// The one place where scripts, the host and tweens write numeric properties, so the ranges hold
// for all of them. Values out of range are clamped, not refused; only a non-finite value or an
// unknown name gives false.
bool MovieView::SetNumber(ViewNode& node, const std::string& p, float v) {
    if (!std::isfinite(v)) {
        return false;
    }
    const float c = std::clamp(v, -Limits::kCoordinate, Limits::kCoordinate);
    if (p == "x")
        node.x = c;
    else if (p == "y")
        node.y = c;
    else if (p == "scaleX")
        node.scaleX = std::clamp(v, -1000.0f, 1000.0f);
    else if (p == "scaleY")
        node.scaleY = std::clamp(v, -1000.0f, 1000.0f);
    else if (p == "rotation")
        node.rotation = std::fmod(v, 360.0f);
    else if (p == "alpha")
        node.alpha = std::clamp(v, 0.0f, 1.0f);
    else
        return false;
    return true;
}

// False when the node has no such property, which lets GetVariable go on to the script's globals.
// "text" exists on text nodes only, and is the untranslated text.
bool MovieView::GetProperty(const ViewNode& node, const std::string& p, Value& out) const {
    float f = 0;
    if (GetNumber(node, p, f)) {
        out = Value::Number(f);
    } else if (p == "visible") {
        out = Value::Boolean(node.visible);
    } else if (p == "text" && node.kind == NodeKind::Text) {
        out = Value::WideString(node.text);
    } else if (p == "_name" || p == "name") {
        // "name" answers only where no child of that name shadows it (the script looks the
        // children up first).
        out = Value::String(node.name);
    } else if (p == "blendMode") {
        out = Value::String(BlendModeName(node.blend));
    } else {
        return false;
    }
    return true;
}

// True when the property exists and the value was taken. The name itself cannot be set this way,
// as other nodes and paths find the node by it.
bool MovieView::SetProperty(ViewNode& node, const std::string& p, const Value& v) {
    float f = 0;
    // Only asks whether p is numeric; the value read into f is overwritten by ToNumber.
    if (GetNumber(node, p, f)) {
        return ToNumber(v, f) && SetNumber(node, p, f);
    }
    if (p == "visible") {
        // A string is compared, not converted: only "true" shows the node, and "1" or "yes" hides
        // it.
        if (v.GetType() == Value::Type::String) {
            node.visible = v.GetString() == "true";
        } else {
            node.visible = v.GetBool();
        }
        return true;
    }
    if (p == "text" && node.kind == NodeKind::Text) {
        switch (v.GetType()) {
        case Value::Type::WideString:
            SetText(node, v.GetWide());
            break;
        case Value::Type::String:
            SetText(node, Utf8ToWide(v.GetString()));
            break;
        case Value::Type::Number: {
            char buffer[64];
            // Up to 14 significant digits with no trailing zeros, so 3.0 reads "3" and 0.1 reads
            // "0.1".
            std::snprintf(buffer, sizeof buffer, "%.14g", v.GetNumber());
            SetText(node, Utf8ToWide(buffer));
            break;
        }
        case Value::Type::Boolean:
            SetText(node, v.GetBool() ? u"true" : u"false");
            break;
        case Value::Type::Undefined:
            SetText(node, u"");
            break;
        }
        return true;
    }
    if (p == "blendMode") {
        BlendMode mode = BlendMode::Normal;
        if (v.GetType() == Value::Type::Number) {
            const double n = v.GetNumber();
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. A fraction is cut off below: 2.7 selects mode 2.
            if (!(n >= 0 && n < kBlendModeCount)) {
                return false;
            }
            mode = static_cast<BlendMode>(static_cast<int>(n));
        } else if (!BlendModeFromName(v.GetType() == Value::Type::WideString
                                          ? WideToUtf8(v.GetWide())
                                          : v.GetString(),
                                      mode)) {
            return false;
        }
        node.blend = mode;
        return true;
    }
    return false;
}

// Cuts the text at the movie limit and marks it for layout only when it differs, so a script that
// sets the same text each frame costs no new layout. The glyphs stay the old ones until Layout or
// TextWidth runs.
void MovieView::SetText(ViewNode& node, const std::u16string& text) {
    std::u16string t = text.substr(0, Limits::kTextLength);
    if (t != node.text) {
        node.text = std::move(t);
        node.textDirty = true;
    }
}

// Works on bitmaps and on shapes filled with a bitmap; other nodes ignore it.
void MovieView::SetBitmap(ViewNode& node, const std::string& address) {
    if (node.kind == NodeKind::Bitmap) {
        node.src = address;
        // An empty address takes the picture away.
        node.image = address.empty() ? nullptr
                                     : m_def->GetImage(address, static_cast<uint32_t>(node.width),
                                                       static_cast<uint32_t>(node.height));
    } else if (node.shape && node.shape->fill == ShapeDef::Fill::Bitmap) {
        // Only this node's picture changes. The shape definition is shared with other instances,
        // so its own address stays as loaded.
        node.image = m_def->GetImage(address, 0, 0);
    }
}

// Fills shown, the text that is laid out, and keeps text untouched so that it can be translated
// again later. Without a translator, or when it declines, the text is shown as written.
void MovieView::Translate(ViewNode& node) {
    Translator* translator = m_def->Shared().translator;
    std::u16string out;
    if (translator != nullptr && !node.text.empty() && translator->Translate(node.text, out)) {
        node.shown = out.substr(0, Limits::kTextLength);
    } else {
        node.shown = node.text;
    }
}

// Lays out only the texts marked dirty, so calling it when nothing changed costs just a walk over
// the nodes.
void MovieView::Layout() {
    for (auto& [id, node] : m_nodes) {
        if (node->kind == NodeKind::Text && node->textDirty) {
            Translate(*node);
            m_def->Shared().text->Layout(m_def->Shared(), *m_def, *node);
            node->textDirty = false;
        }
    }
}

// Distance from the node's origin to the right edge of its furthest glyph quad; 0 for other kinds
// and for a text without glyphs. A dirty text is laid out at once, so a script that sets a text
// and asks for its width gets the new one.
float MovieView::TextWidth(ViewNode& node) {
    if (node.kind != NodeKind::Text) {
        return 0.0f;
    }
    if (node.textDirty) {
        Translate(node);
        m_def->Shared().text->Layout(m_def->Shared(), *m_def, node);
        node.textDirty = false;
    }
    float right = 0.0f;
    for (const GlyphBatch& batch : node.glyphs) {
        for (const BitmapDesc& quad : batch.quads) {
            right = std::max(right, quad.coords.right);
        }
    }
    return right;
}

// Forces each text through translation and layout again, for when the translator's answers have
// changed while the texts themselves have not.
void MovieView::TextsChanged() {
    for (auto& [id, node] : m_nodes) {
        if (node->kind == NodeKind::Text) {
            node->textDirty = true;
        }
    }
    Layout();
}

// False when the list is full. The start is the clock's present value; inside a completion
// callback that is the moment of the completion, so chained tweens follow on without a gap.
bool MovieView::AddTween(Tween tween) {
    if (m_tweens.size() >= kMaxTweens) {
        return false;
    }
    tween.start = m_time;
    tween.started = false;
    m_tweens.push_back(std::move(tween));
    return true;
}

// Moves tweens up to the given time, stopping at each completion on the way to run its callback.
// With until at 0.10, a tween ending at 0.04 whose callback adds one lasting 0.03 sees that one
// end at 0.07 within the same call. The result thus does not depend on how the host slices time.
void MovieView::RunTweens(double until) {
    auto step = [&](double at) {
        for (size_t i = 0; i < m_tweens.size();) {
            Tween& t = m_tweens[i];
            ViewNode* node = NodeById(t.node);
            // The object was removed: release the callback without calling it. i stays put, since
            // the erase moved the next tween into this place.
            if (node == nullptr) {
                if (m_script) {
                    m_script->DropReference(t.done);
                }
                m_tweens.erase(m_tweens.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The starting value is read at the first step, not when the tween was added, so it
            // includes what was set on the node in between.
            if (!t.started) {
                GetNumber(*node, t.property, t.from);
                t.started = true;
            }
            // A tween without duration is complete at its first step, which also avoids dividing
            // by zero.
            const double f =
                t.duration > 0 ? std::clamp((at - t.start) / t.duration, 0.0, 1.0) : 1.0;
            SetNumber(*node, t.property,
                      static_cast<float>(t.from + (t.to - t.from) * Ease(t.ease, f)));
            ++i;
        }
    };
    // The bound matters when a callback adds a tween of no duration, whose callback adds another:
    // without it this loop would not end.
    for (int done = 0; done < kMaxCompletions; ++done) {
        size_t pick = m_tweens.size();
        double end = until;
        for (size_t i = 0; i < m_tweens.size(); ++i) {
            const double e = m_tweens[i].start + m_tweens[i].duration;
            // Picks the earliest end not after until, and the first added among equals. For ends
            // 0.3, 0.2, 0.2 and until 0.5 it picks the second.
            if (e <= end && (pick == m_tweens.size() || e < end)) {
                pick = i;
                end = e;
            }
        }
        if (pick == m_tweens.size()) {
            break;
        }
        // Everything moves to the moment of the completion, so that its callback sees the tree
        // as it is then, however the time was cut into advances.
        m_time = std::max(m_time, end);
        step(end);
        // The step may have dropped tweens of removed objects: find the one ending again.
        size_t index = m_tweens.size();
        for (size_t i = 0; i < m_tweens.size(); ++i) {
            if (m_tweens[i].start + m_tweens[i].duration <= end) {
                index = i;
                break;
            }
        }
        // The ending tween's node was gone and step dropped it, so no callback is due; look for
        // the next completion.
        if (index == m_tweens.size()) {
            continue;
        }
        const int callback = m_tweens[index].done;
        // Taken out before the call, because the callback may add tweens and so reallocate the
        // list, and must not find this one still in it.
        m_tweens.erase(m_tweens.begin() + static_cast<std::ptrdiff_t>(index));
        if (callback >= 0 && m_script) {
            m_script->CallReference(callback);
            if (m_script) {
                m_script->DropReference(callback);
            }
        }
    }
    // Brings the tweens still running to the end of the interval.
    step(until);
}

// Moves the movie's clock on by seconds and leaves its tree ready to draw. A negative or
// non-finite time counts as 0.
void MovieView::Advance(float seconds, uint32_t maxCatchUpFrames) {
    double dt = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    // After a long stall the movie does not race to catch up: with 3 frames allowed at 25 frames a
    // second, at most 0.12 s is played and the rest is dropped.
    dt = std::min(dt, static_cast<double>(maxCatchUpFrames) / m_def->FrameRate());
    const double target = m_time + dt;
    // Without frames counted by the host, each advance that moves the clock is one.
    if (dt > 0 && m_script && !m_script->IsRunning() && m_def->Shared().frame == 0) {
        m_script->NewFrame();
    }
    m_inAdvance = true;
    RunTweens(target);
    // RunTweens leaves the clock at the last completion. This must come before Settle, because a
    // restart sets the clock to 0 and would otherwise be overwritten.
    m_time = target;
    m_inAdvance = false;
    // Layout follows, since a restart replaces the nodes it works on.
    Settle();
    Layout();
}

// A view without a script has no allowance to give and answers false.
bool MovieView::TakeMessageAllowance(size_t bytes) {
    return m_script && m_script->TakeMessageAllowance(bytes);
}

// Carries out a restart that was put off while the script ran. Call it once the script has
// returned, and use no node pointer from before it, since the whole tree may have been replaced.
void MovieView::Settle() {
    if (m_restartPending && !(m_script && m_script->IsRunning())) {
        Restart();
    }
}

// Throws away the tree, the script and the tweens and builds the movie anew from its definition.
// Called from a running script it only leaves a note for Settle, as destroying the script under
// its own call would pull the ground from beneath it.
void MovieView::Restart() {
    if (m_script && m_script->IsRunning()) {
        // Called back from inside the script: done once the script has returned.
        m_restartPending = true;
        return;
    }
    m_restartPending = false;
    // The callbacks belong to the script state, so they are released while it still exists.
    for (const Tween& t : m_tweens) {
        if (m_script) {
            m_script->DropReference(t.done);
        }
    }
    m_tweens.clear();
    // Goes before the nodes for the same reason as in the destructor.
    m_script.reset();
    // Emptied before the tree is freed, so the index does not point at dead nodes.
    m_nodes.clear();
    m_root.reset();
    m_time = 0;
    m_hover.fill(0);
    m_pressed.fill(0);
    Build();
}

// Calls a global function of the script for the host. A missing function is logged; a null name or
// a view without a script gives an empty value.
Value MovieView::Invoke(const char* name, const Value* args, uint32_t count) {
    if (name == nullptr || !m_script) {
        return Value();
    }
    bool found = false;
    Value result = m_script->CallGlobal(name, args, count, found);
    if (!found) {
        LogLine(std::string("Invoke: no function '") + name + "'");
    }
    // The function may have asked for a restart; result is already held here, apart from the tree.
    Settle();
    return result;
}

// Splits at the last dot: "_root.score.text" sets property "text" of node "_root.score". When
// there is no such node, or it does not take the property or value, the whole path goes to the
// script as a global; so does a path without a dot.
bool MovieView::SetVariable(const char* path, const Value& value) {
    if (path == nullptr) {
        return false;
    }
    const std::string p = path;
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos) {
        if (ViewNode* node = FindNode(p.substr(0, dot))) {
            if (SetProperty(*node, p.substr(dot + 1), value)) {
                return true;
            }
        }
    }
    return m_script && m_script->SetGlobal(p, value);
}

// Looks in the same order as SetVariable, node property first and script global second, so that a
// value is read from where it was written. An empty value means neither knew the path.
Value MovieView::GetVariable(const char* path) {
    if (path == nullptr) {
        return Value();
    }
    const std::string p = path;
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos) {
        if (const ViewNode* node = FindNode(p.substr(0, dot))) {
            Value v;
            if (GetProperty(*node, p.substr(dot + 1), v)) {
                return v;
            }
        }
    }
    Value v;
    if (m_script) {
        m_script->GetGlobal(p, v);
    }
    return v;
}

// Turns a point of the output buffer into stage units, undoing the viewport's offset and scale.
// With the viewport at left 100 and 1280 wide over a stage 640 wide, x = 740 gives 320. False for
// an empty viewport, which would divide by zero.
bool MovieView::ToStage(float x, float y, float& sx, float& sy) const {
    if (m_viewport.width <= 0 || m_viewport.height <= 0) {
        return false;
    }
    sx = (x - static_cast<float>(m_viewport.left)) * static_cast<float>(m_def->Width()) /
         static_cast<float>(m_viewport.width);
    sy = (y - static_cast<float>(m_viewport.top)) * static_cast<float>(m_def->Height()) /
         static_cast<float>(m_viewport.height);
    return true;
}

namespace {
// Only the first mask child has effect, in hit tests and in drawing alike.
const ViewNode* MaskOf(const ViewNode& node) {
    for (const auto& c : node.children) {
        if (c->kind == NodeKind::Mask) {
            return c.get();
        }
    }
    return nullptr;
}

// The child that stands for a state. A missing Over or Down falls back to Up, so a button may
// define Up alone; a missing Hit gives null, on which Contains uses the visible state instead.
const ViewNode* StateOf(const ViewNode& button, ButtonRole role) {
    const ViewNode* up = nullptr;
    for (const auto& c : button.children) {
        if (c->role == role) {
            return c.get();
        }
        if (c->role == ButtonRole::Up) {
            up = c.get();
        }
    }
    return role == ButtonRole::Hit ? nullptr : up;
}

// One bit per mouse, so Down needs a mouse that both pressed the button and is still over it.
// Pressed by mouse 0 (1) while only mouse 1 is over it (2), 1 & 2 is 0 and the state is Over.
ButtonRole CurrentState(const ViewNode& button) {
    if ((button.micePressed & button.miceOver) != 0) {
        return ButtonRole::Down;
    }
    return button.miceOver != 0 ? ButtonRole::Over : ButtonRole::Up;
}
} // namespace

// Whether the stage point lies on the node; parent is the matrix of everything above it. Sprites
// ask their children, so the empty space between them does not count.
bool MovieView::Contains(const ViewNode& node, const Matrix2D& parent, float x, float y) const {
    if (!node.visible) {
        return false;
    }
    const Matrix2D m = parent * node.Local();
    if (node.kind == NodeKind::Shape || node.kind == NodeKind::Bitmap ||
        node.kind == NodeKind::Text) {
        Matrix2D inv;
        // A node scaled to 0 has no inverse and covers no point.
        if (!m.Inverse(inv)) {
            return false;
        }
        float lx = 0, ly = 0;
        inv.Apply(x, y, lx, ly);
        if (node.kind == NodeKind::Shape) {
            return node.shape && ShapeContains(*node.shape, lx, ly);
        }
        float w = node.width, h = node.height;
        // A bitmap without a size of its own takes that of its picture.
        if (node.kind == NodeKind::Bitmap && node.image && (w <= 0 || h <= 0)) {
            w = static_cast<float>(node.image->Width());
            h = static_cast<float>(node.image->Height());
        }
        // The right and bottom edges are outside, so two boxes side by side never both claim a
        // point on their common edge.
        return lx >= 0 && ly >= 0 && lx < w && ly < h;
    }
    // A point outside the mask misses the node, whatever lies there.
    if (const ViewNode* mask = MaskOf(node); mask != nullptr && !Contains(*mask, m, x, y)) {
        return false;
    }
    if (node.kind == NodeKind::Button) {
        const ViewNode* hit = StateOf(node, ButtonRole::Hit);
        if (hit != nullptr) {
            // The hit area is never drawn, so its own visibility does not matter.
            return std::any_of(hit->children.begin(), hit->children.end(),
                               [&](const auto& c) { return Contains(*c, m * hit->Local(), x, y); });
        }
        // Without a hit area the button reacts where its present state is drawn, so the reacting
        // area can change as the state does.
        const ViewNode* state = StateOf(node, CurrentState(node));
        return state != nullptr && Contains(*state, m, x, y);
    }
    for (const auto& c : node.children) {
        if (c->kind != NodeKind::Mask && Contains(*c, m, x, y)) {
            return true;
        }
    }
    return false;
}

// Finds what lies topmost at a point. There are three outcomes: a button is returned with hit set;
// other graphics set hit but return null; nothing at all leaves hit as it was. A button is taken
// whole, without a search among its children.
const ViewNode* MovieView::HitNode(const ViewNode& node, const Matrix2D& parent, float x, float y,
                                   bool buttonsOnly, bool& hit) const {
    if (!node.visible || node.kind == NodeKind::Mask) {
        return nullptr;
    }
    if (node.kind == NodeKind::Button) {
        if (Contains(node, parent, x, y)) {
            hit = true;
            return &node;
        }
        return nullptr;
    }
    const Matrix2D m = parent * node.Local();
    if (node.kind == NodeKind::Shape || node.kind == NodeKind::Bitmap ||
        node.kind == NodeKind::Text) {
        if (Contains(node, parent, x, y)) {
            hit = true;
        }
        return nullptr;
    }
    if (const ViewNode* mask = MaskOf(node); mask != nullptr && !Contains(*mask, m, x, y)) {
        return nullptr;
    }
    // Later children are drawn over earlier ones, so the search runs backwards to meet the topmost
    // first.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
        bool childHit = false;
        const ViewNode* found = HitNode(**it, m, x, y, buttonsOnly, childHit);
        if (found != nullptr) {
            return found;
        }
        if (childHit) {
            // The topmost object under the point hides the buttons beneath it.
            hit = true;
            return nullptr;
        }
    }
    return nullptr;
}

// True over a button or any other visible graphic, so the host can tell whether the movie covers
// the point.
bool MovieView::HitTest(float x, float y) const {
    float sx = 0, sy = 0;
    if (!m_root || !ToStage(x, y, sx, sy)) {
        return false;
    }
    bool hit = false;
    return HitNode(*m_root, Matrix2D{}, sx, sy, false, hit) != nullptr || hit;
}

// The button that would take a click here, or null where another graphic covers it. The search
// works on const nodes, and NodeById gives the writable pointer.
ViewNode* MovieView::ButtonAt(float x, float y) const {
    float sx = 0, sy = 0;
    if (!m_root || !ToStage(x, y, sx, sy)) {
        return nullptr;
    }
    bool hit = false;
    const ViewNode* found = HitNode(*m_root, Matrix2D{}, sx, sy, true, hit);
    return found != nullptr ? NodeById(found->id) : nullptr;
}

// Runs a button's handler and tells whether there was one. The handler may remove the button, so
// callers must not touch the pointer afterwards.
bool MovieView::ButtonHandler(ViewNode* button, const char* handler, uint32_t mouse) {
    if (button == nullptr || !m_script) {
        return false;
    }
    const Value arg = Value::Number(mouse);
    // The name is taken first: the handler may remove its button.
    const std::string name = button->name;
    const bool found = m_script->CallHandler(button->id, handler, &arg, 1);
    // A release that did something tells the movie's shared code (a library's), which answers
    // every movie's buttons alike, as their interface sound.
    if (found && std::strcmp(handler, "onRelease") == 0) {
        const Value released[] = {Value::String(name), arg};
        bool hooked = false;
        m_script->CallGlobal("onButtonReleased", released, 2, hooked);
    }
    return found;
}

// Only records the state; no handler runs and hover does not change.
void MovieView::SetMouseState(uint32_t mouse, float x, float y, uint32_t buttons) {
    if (mouse < kMouseCount) {
        m_mice[mouse] = MouseState{x, y, buttons};
    }
}

// Keeps m_hover up to date and sends onRollOut, then onRollOver, when the button under this mouse
// changes. True when a button was under the point as the move came in.
bool MovieView::HandleMouseMove(uint32_t mouse, float x, float y) {
    if (mouse >= kMouseCount) {
        return false;
    }
    m_mice[mouse].x = x;
    m_mice[mouse].y = y;
    ViewNode* now = ButtonAt(x, y);
    const uint32_t nowId = now != nullptr ? now->id : 0;
    // The masks are 8 bits wide, so this holds for mouse numbers 0 to 7.
    const auto bit = static_cast<uint8_t>(1u << mouse);
    if (nowId != m_hover[mouse]) {
        ViewNode* before = NodeById(m_hover[mouse]);
        // Stored before the handlers run: if onRollOut removes the new button, Forget can still
        // set this back to 0.
        m_hover[mouse] = nowId;
        if (before != nullptr) {
            before->miceOver = static_cast<uint8_t>(before->miceOver & ~bit);
            ButtonHandler(before, "onRollOut", mouse);
        }
        now = NodeById(nowId); // the roll-out may have removed it
        if (now != nullptr) {
            now->miceOver |= bit;
            ButtonHandler(now, "onRollOver", mouse);
        }
    }
    return nowId != 0;
}

// Presses the button under the mouse; false when there is none, so the click is not the movie's.
bool MovieView::HandleMouseDown(uint32_t mouse, float x, float y) {
    if (mouse >= kMouseCount) {
        return false;
    }
    // The move comes first, so that onRollOver precedes onPress and m_hover matches this very
    // point.
    HandleMouseMove(mouse, x, y);
    m_mice[mouse].buttons |= 1u;
    ViewNode* button = NodeById(m_hover[mouse]);
    if (button == nullptr) {
        return false;
    }
    // Both marks are set before onPress runs, so Forget can clear the press if the handler removes
    // the button.
    button->micePressed |= static_cast<uint8_t>(1u << mouse);
    m_pressed[mouse] = button->id;
    ButtonHandler(button, "onPress", mouse);
    Settle();
    return true;
}

// Ends a press on the button where it began, not on the one now under the mouse. Dragged off it,
// the button gets onReleaseOutside, and the release still counts as taken.
bool MovieView::HandleMouseUp(uint32_t mouse, float x, float y) {
    if (mouse >= kMouseCount) {
        return false;
    }
    HandleMouseMove(mouse, x, y);
    m_mice[mouse].buttons &= ~1u;
    // Looked up after the move, whose handlers may have removed the pressed button.
    ViewNode* button = NodeById(m_pressed[mouse]);
    m_pressed[mouse] = 0;
    if (button == nullptr) {
        return false;
    }
    button->micePressed = static_cast<uint8_t>(button->micePressed & ~(1u << mouse));
    ButtonHandler(button, m_hover[mouse] == button->id ? "onRelease" : "onReleaseOutside", mouse);
    Settle();
    return true;
}

bool MovieView::HandleKey(const KeyEvent& event) {
    if (!m_script) {
        return false;
    }
    std::u16string ch;
    // A character that does not fit one UTF-16 unit is left empty here; HandleChar handles those.
    if (event.character != 0 && event.character < 0x10000) {
        ch.push_back(static_cast<char16_t>(event.character));
    }
    const Value args[3] = {Value::Number(event.code), Value::String(WideToUtf8(ch)),
                           Value::Number(event.modifiers)};
    // Taken only when the handler says so (returns true): a movie that heard the key and left
    // it lets the movies beneath hear it too.
    bool found = false;
    const Value answer = m_script->CallGlobal(event.down ? "onKeyDown" : "onKeyUp", args, 3, found);
    Settle();
    return found && answer.GetType() == Value::Type::Boolean && answer.GetBool();
}

// Hands typed text to the script, one code point a call, both as a string and as a number. Code 0
// and codes above the Unicode range are refused.
bool MovieView::HandleChar(uint32_t code) {
    if (code == 0 || code > 0x10ffff || !m_script) {
        return false;
    }
    std::u16string ch;
    // Beyond 16 bits a code becomes a surrogate pair: for 0x1f600 the remainder is 0xf600, giving
    // 0xd83d and 0xde00.
    if (code >= 0x10000) {
        ch.push_back(static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10)));
        ch.push_back(static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff)));
    } else {
        ch.push_back(static_cast<char16_t>(code));
    }
    const Value args[2] = {Value::String(WideToUtf8(ch)), Value::Number(code)};
    return m_script->CallHandler(0, "onChar", args, 2);
}

bool MovieView::HandleIme(const ImeEvent& event) {
    if (!m_script) {
        return false;
    }
    // In the order of the event's kinds; the mask at the use keeps the index within these four.
    static const char* const kKinds[] = {"start", "update", "commit", "end"};
    const Value args[2] = {Value::String(kKinds[static_cast<int>(event.kind) & 3]),
                           Value::WideString(event.text.substr(0, Limits::kTextLength))};
    return m_script->CallHandler(0, "onComposition", args, 2);
}

// Handlers run only on a real change, the host's before the script's.
void MovieView::SetFocus(bool focused) {
    if (focused == m_focused) {
        return;
    }
    // Set before anyone is told, so a handler that sets the same focus again returns at once
    // instead of looping.
    m_focused = focused;
    if (m_userEvents != nullptr) {
        m_userEvents->HandleEvent(
            *this, UserEvent{focused ? UserEvent::Kind::FocusIn : UserEvent::Kind::FocusOut});
    }
    if (m_script) {
        m_script->CallHandler(0, focused ? "onFocusIn" : "onFocusOut", nullptr, 0);
    }
}

// Draws the fill, then the wide lines, then the hairlines, so the outline lies over the fill. The
// node must have a shape; DisplayNode checks that.
void MovieView::DrawShape(Renderer& r, const ViewNode& node, const Matrix2D& m,
                          const ColorTransform& cx) {
    const ShapeDef& s = *node.shape;
    r.SetMatrix(m);
    r.SetColorTransform(cx);
    if (!s.fillMesh.indices.empty()) {
        bool fill = true;
        switch (s.fill) {
        case ShapeDef::Fill::Solid:
        case ShapeDef::Fill::None:
            r.FillStyleColor(s.color);
            break;
        case ShapeDef::Fill::Gouraud:
            r.FillStyleGouraud(GouraudType::Color, nullptr, nullptr, nullptr);
            break;
        case ShapeDef::Fill::Bitmap: {
            Texture* texture = node.image ? node.image->GetTexture(r) : nullptr;
            Matrix2D toTexels;
            // The definition maps pixels to shape coordinates while the fill needs the way back:
            // with a matrix that doubles, shape point 10 samples pixel 5. Without a picture or an
            // inverse only the fill is left out and the lines are still drawn.
            if (texture == nullptr || !s.bitmapMatrix.Inverse(toTexels)) {
                fill = false;
                break;
            }
            r.FillStyleBitmap(FillTexture{texture, toTexels, s.wrap,
                                          s.smooth ? SampleMode::Linear : SampleMode::Point});
            break;
        }
        }
        if (fill) {
            r.SetVertexData(s.fillMesh.vertices.data(), s.fillMesh.vertexCount, s.fillMesh.format);
            r.SetIndexData(s.fillMesh.indices.data(),
                           static_cast<uint32_t>(s.fillMesh.indices.size()), IndexFormat::Index16);
            r.DrawIndexedTriList(0, 0, s.fillMesh.vertexCount, 0,
                                 static_cast<uint32_t>(s.fillMesh.indices.size() / 3));
            r.FillStyleDisable();
        }
    }
    if (!s.lineMesh.indices.empty()) {
        r.FillStyleColor(s.lineColor);
        r.SetVertexData(s.lineMesh.vertices.data(), s.lineMesh.vertexCount, VertexFormat::XY16);
        r.SetIndexData(s.lineMesh.indices.data(), static_cast<uint32_t>(s.lineMesh.indices.size()),
                       IndexFormat::Index16);
        r.DrawIndexedTriList(0, 0, s.lineMesh.vertexCount, 0,
                             static_cast<uint32_t>(s.lineMesh.indices.size() / 3));
        r.FillStyleDisable();
    }
    // A strip of n points makes n - 1 segments, so fewer than two points draw nothing.
    if (s.lineStrip.size() >= 2) {
        r.LineStyleColor(s.lineColor);
        r.SetVertexData(s.lineStrip.data(), static_cast<uint32_t>(s.lineStrip.size()),
                        VertexFormat::XY16);
        r.DrawLineStrip(0, static_cast<uint32_t>(s.lineStrip.size() - 1));
        r.LineStyleDisable();
    }
}

// Submits the filled shapes of a mask's subtree; bitmaps, texts and lines add nothing to it. The
// colour is irrelevant to the area covered. DisplayNode calls this twice with the same matrix, to
// set the mask and to take it away, so both calls must cover the same pixels.
void MovieView::DrawMask(Renderer& r, const ViewNode& mask, const Matrix2D& parent) {
    const Matrix2D m = parent * mask.Local();
    if (mask.kind == NodeKind::Shape && mask.shape && !mask.shape->fillMesh.indices.empty()) {
        const Mesh& mesh = mask.shape->fillMesh;
        r.SetMatrix(m);
        r.FillStyleColor(0xffffffffu);
        r.SetVertexData(mesh.vertices.data(), mesh.vertexCount, mesh.format);
        r.SetIndexData(mesh.indices.data(), static_cast<uint32_t>(mesh.indices.size()),
                       IndexFormat::Index16);
        r.DrawIndexedTriList(0, 0, mesh.vertexCount, 0,
                             static_cast<uint32_t>(mesh.indices.size() / 3));
        r.FillStyleDisable();
    }
    for (const auto& c : mask.children) {
        if (c->visible) {
            DrawMask(r, *c, m);
        }
    }
}

// Draws a node and what is under it, handing matrix and colour down. maskDepth is the number of
// masks in force and comes back unchanged.
void MovieView::DisplayNode(Renderer& r, const ViewNode& node, const Matrix2D& parent,
                            const ColorTransform& parentColor, uint32_t& maskDepth) {
    // A hit area only serves Contains, and a mask is drawn by its parent through DrawMask.
    if (!node.visible || node.role == ButtonRole::Hit || node.kind == NodeKind::Mask) {
        return;
    }
    const Matrix2D m = parent * node.Local();
    const ColorTransform cx = node.LocalColor().Then(parentColor);
    // Modes up to Layer in the enum's order are drawn without a push; a mode added there has to
    // respect that order.
    const bool blend = node.blend > BlendMode::Layer;
    if (blend) {
        r.PushBlendMode(node.blend);
    }
    switch (node.kind) {
    case NodeKind::Shape:
        if (node.shape) {
            DrawShape(r, node, m, cx);
        }
        break;
    case NodeKind::Bitmap: {
        Texture* texture = node.image ? node.image->GetTexture(r) : nullptr;
        if (texture != nullptr) {
            // A side without a size takes the picture's.
            const float w = node.width > 0 ? node.width : static_cast<float>(node.image->Width());
            const float h =
                node.height > 0 ? node.height : static_cast<float>(node.image->Height());
            const BitmapDesc quad{RectF{0, 0, w, h}, RectF{0, 0, 1, 1}, 0xffffffffu};
            r.SetColorTransform(cx);
            r.DrawBitmaps(&quad, 1, 0, 1, texture, m);
        }
        break;
    }
    case NodeKind::Text:
        if (!node.glyphs.empty()) {
            r.SetColorTransform(cx);
            for (const GlyphBatch& batch : node.glyphs) {
                Texture* page = m_def->Shared().text->PageTexture(batch.page, r);
                if (page != nullptr) {
                    const auto n = static_cast<uint32_t>(batch.quads.size());
                    r.DrawBitmaps(batch.quads.data(), n, 0, n, page, m);
                }
            }
        }
        break;
    default: {
        const ViewNode* mask = MaskOf(node);
        if (mask != nullptr) {
            // The outermost mask clears what was there and a nested one adds to it, so only the
            // overlap stays visible. With two nested masks the depth goes 0, 1, 2 and back to 0.
            r.BeginSubmitMask(maskDepth == 0 ? SubmitMaskMode::Clear : SubmitMaskMode::Increment);
            DrawMask(r, *mask, m);
            r.EndSubmitMask();
            ++maskDepth;
        }
        if (node.kind == NodeKind::Button) {
            if (const ViewNode* state = StateOf(node, CurrentState(node))) {
                DisplayNode(r, *state, m, cx, maskDepth);
            }
        } else {
            for (const auto& c : node.children) {
                DisplayNode(r, *c, m, cx, maskDepth);
            }
        }
        if (mask != nullptr) {
            // Draws the same shapes again to undo this mask's step, leaving an outer mask in force
            // for the siblings that follow. Masking is switched off only when the last one is
            // gone.
            r.BeginSubmitMask(SubmitMaskMode::Decrement);
            DrawMask(r, *mask, m);
            r.EndSubmitMask();
            if (--maskDepth == 0) {
                r.DisableMask();
            }
        }
        break;
    }
    }
    if (blend) {
        r.PopBlendMode();
    }
}

// Draws the present state without moving the clock. Layout runs first because input handlers and
// the host may have changed texts since the last Advance.
void MovieView::Display() {
    Layout();
    Renderer* r = m_def->Shared().renderConfig.renderer;
    if (r == nullptr || !m_root) {
        return;
    }
    const float a = std::clamp(m_backgroundAlpha, 0.0f, 1.0f);
    // Alpha goes into the top byte: 0.5 gives 128, so colour 0x336699 becomes 0x80336699. The OR
    // needs that byte of m_background to be 0.
    const uint32_t background = static_cast<uint32_t>(std::lround(a * 255.0f)) << 24 | m_background;
    r->BeginDisplay(background, m_viewport, 0.0f, static_cast<float>(m_def->Width()), 0.0f,
                    static_cast<float>(m_def->Height()));
    uint32_t depth = 0;
    DisplayNode(*r, *m_root, Matrix2D{}, ColorTransform{}, depth);
    r->EndDisplay();
}

} // namespace amv::flash
