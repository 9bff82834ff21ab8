/*
 * Turns an XML bank source into the bytes of a bank file. BuildBankFile loads the text and passes
 * it to BuildBank, which parses it, lets BankBuilder fill a BankData and serialises that with
 * WriteBank. The builder appends records to flat tables that refer to each other by index, so the
 * records of one node, curve or event must stay adjacent. Node names used by containers and events
 * are collected during the walk and resolved after it, so they may refer forward, while an
 * attenuation must precede its user. Failures come back as false with file and line in the error
 * text.
 */
#include "tools/soundbank/SoundBankWriter.h"

#include "platform/sound/ReverbPresets.h"
#include "platform/sound/SoundIds.h"
#include "tools/soundbank/SoundXml.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace amv::tools::soundbank {

namespace bk = sound::bank;

namespace {

// Appends one table to the body and notes it in the section table. An empty table leaves no trace
// in either, so a reader must take an absent section as an empty one.
template <typename Record>
void AddSection(std::vector<bk::SectionEntry>& table, std::vector<uint8_t>& body, uint32_t kind,
                const std::vector<Record>& records) {
    if (records.empty()) {
        return;
    }
    // Sections start on a multiple of 4 within the body. A body of 10 bytes gets two zeros and the
    // next section starts at 12; the padding belongs to no section's size.
    while (body.size() % 4 != 0) {
        body.push_back(0);
    }
    // The offset counts from the start of the body for now, because the size of the section table
    // in front of it is known only once the sections are gathered. WriteBank shifts it later.
    bk::SectionEntry entry{kind, static_cast<uint32_t>(records.size()),
                           static_cast<uint32_t>(body.size()),
                           static_cast<uint32_t>(records.size() * sizeof(Record))};
    table.push_back(entry);
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    body.insert(body.end(), bytes, bytes + entry.size);
}

// A container's reference to a node by name, kept until the nodes are known. It holds the index of
// the child record and not a pointer, since bank.children may reallocate as it grows.
struct PendingChild {
    uint32_t childRecord;
    std::string name;
    uint32_t line;
};

// The same for an action's target; the line is kept so that a late failure still points at the
// action's element.
struct PendingTarget {
    uint32_t actionRecord;
    std::string name;
    uint32_t line;
};

// Fills one BankData from one parsed tree. The name maps and pending lists carry over from element
// to element and are not cleared by Build, so a builder serves a single bank.
class BankBuilder {
public:
    BankBuilder(const std::string& fileName, const std::string& mediaFolder)
        : m_file(fileName), m_media(mediaFolder) {}

    // Works in three passes: convert the elements in source order, resolve the pending names to
    // node indices, then test the result with the reader. On failure the bank may be partly filled
    // and must be dropped, as BuildBank does.
    bool Build(const XmlElement& root, sound::BankData& bank, std::string& error) {
        if (root.name != "Bank") {
            return Fail(root, "the root element must be 'Bank'", error);
        }
        const std::string* name = root.Find("name");
        if (name == nullptr || name->empty()) {
            return Fail(root, "the bank has no name", error);
        }
        // The bank's own name is kept only as an id; unlike node names it gets no entry in the
        // names table.
        bank.bankId = sound::IdFromString(name->c_str());
        for (const auto& child : root.children) {
            if (!Item(*child, bank, error)) {
                return false;
            }
        }
        // Runs after the last item, so a container may name a sound that stands further down in
        // the source. Until here the node index in the child record is still zero.
        for (const PendingChild& pending : m_children) {
            const auto found = m_nodes.find(pending.name);
            if (found == m_nodes.end()) {
                return FailAt(pending.line, "'" + pending.name + "' is no sound or container",
                              error);
            }
            bank.children[pending.childRecord].node = found->second;
        }
        // Only actions that named a target are listed; the others keep kNone.
        for (const PendingTarget& pending : m_targets) {
            const auto found = m_nodes.find(pending.name);
            if (found == m_nodes.end()) {
                return FailAt(pending.line, "'" + pending.name + "' is no sound or container",
                              error);
            }
            bank.actions[pending.actionRecord].target = found->second;
        }
        // The engine refuses what the reader refuses; say so here, with the bank's own words.
        std::vector<uint8_t> bytes = WriteBank(bank);
        // The trial bank and the bytes are thrown away. The reader's reason carries no source
        // line, so the root element's line is reported.
        sound::BankData check;
        std::string reason;
        if (!sound::ReadBank(bytes.data(), bytes.size(), check, reason)) {
            return FailAt(root.line, reason, error);
        }
        return true;
    }

private:
    // Gives for example "bank.xml:12: reason". The result is always false, so callers can report
    // and leave in one return statement.
    bool FailAt(uint32_t line, const std::string& reason, std::string& error) const {
        error = m_file + ":" + std::to_string(line) + ": " + reason;
        return false;
    }
    bool Fail(const XmlElement& element, const std::string& reason, std::string& error) const {
        return FailAt(element.line, reason, error);
    }

    // An empty attribute counts as a missing one: it fails when required and otherwise clears out
    // and succeeds. Callers therefore test optional text with empty().
    bool Text(const XmlElement& element, const char* attribute, std::string& out,
              std::string& error, bool required = true) const {
        const std::string* value = element.Find(attribute);
        if (value == nullptr || value->empty()) {
            if (required) {
                return Fail(element,
                            std::string("'") + element.name + "' needs '" + attribute + "'", error);
            }
            out.clear();
            return true;
        }
        out = *value;
        return true;
    }

    // The fallback applies only when the attribute is absent. One that is present but empty is an
    // error, unlike in Text.
    bool Number(const XmlElement& element, const char* attribute, float& out, float fallback,
                std::string& error, bool required = false) const {
        const std::string* value = element.Find(attribute);
        if (value == nullptr) {
            if (required) {
                return Fail(element,
                            std::string("'") + element.name + "' needs '" + attribute + "'", error);
            }
            out = fallback;
            return true;
        }
        char* end = nullptr;
        const double number = std::strtod(value->c_str(), &end);
        // strtod stops at the first character it cannot use, so "12dB" leaves end at 'd' and is
        // refused. An empty string would leave end at its terminator and pass as 0, hence the
        // separate test. isfinite refuses "inf", "nan" and overflow such as "1e999".
        if (value->empty() || end == nullptr || *end != '\0' || !std::isfinite(number)) {
            return Fail(element, std::string("'") + attribute + "' is not a number", error);
        }
        out = static_cast<float>(number);
        return true;
    }

    // An absent attribute means false. The accepted spellings are exact, so "True" or "yes" is an
    // error and does not quietly become false.
    bool Flag(const XmlElement& element, const char* attribute, bool& out,
              std::string& error) const {
        const std::string* value = element.Find(attribute);
        out = false;
        if (value == nullptr) {
            return true;
        }
        if (*value == "true" || *value == "1") {
            out = true;
            return true;
        }
        if (*value == "false" || *value == "0") {
            return true;
        }
        return Fail(element, std::string("'") + attribute + "' must be true or false", error);
    }

    // Appends the characters to the shared data table, without a terminator, and a record that
    // locates them. With 10 bytes in the table, "sfx" gives offset 10 and size 3, so the record
    // must be built before the insert. A name used twice is stored twice.
    uint32_t AddName(sound::BankData& bank, const std::string& name) {
        bk::NameRecord record{sound::IdFromString(name.c_str()),
                              static_cast<uint32_t>(bank.data.size()),
                              static_cast<uint32_t>(name.size())};
        bank.data.insert(bank.data.end(), name.begin(), name.end());
        bank.names.push_back(record);
        return record.id;
    }

    // True means that the attributes are all known, despite the name. It catches a misspelt
    // "volum", which would otherwise leave the default in force without a word.
    bool Unknown(const XmlElement& element, std::initializer_list<const char*> known,
                 std::string& error) const {
        for (const auto& attribute : element.attributes) {
            bool found = false;
            for (const char* name : known) {
                found = found || attribute.first == name;
            }
            if (!found) {
                return Fail(element,
                            "'" + element.name + "' has no attribute '" + attribute.first + "'",
                            error);
            }
        }
        return true;
    }

    // Converts one child of the root, choosing by element name. The checks in each branch are
    // chained with ||, so the first failure stops the chain and its message is the one reported.
    bool Item(const XmlElement& element, sound::BankData& bank, std::string& error) {
        if (element.name == "Bus") {
            std::string name;
            bk::BusRecord bus{};
            if (!Unknown(element, {"name", "volume"}, error) ||
                !Text(element, "name", name, error) ||
                !Number(element, "volume", bus.volumeDb, 0.0f, error)) {
                return false;
            }
            bus.id = AddName(bank, name);
            bank.buses.push_back(bus);
            return true;
        }
        if (element.name == "Attenuation") {
            std::string name;
            bk::AttenuationRecord record{};
            if (!Unknown(element, {"name", "reference", "maximum", "rolloff"}, error) ||
                !Text(element, "name", name, error) ||
                !Number(element, "reference", record.reference, 1.0f, error) ||
                !Number(element, "maximum", record.maximum, 100.0f, error) ||
                !Number(element, "rolloff", record.rolloff, 1.0f, error)) {
                return false;
            }
            // Nodes refer to an attenuation by index, so a second one under the same name would
            // make the reference ambiguous.
            if (m_attenuations.count(name) != 0) {
                return Fail(element, "attenuation '" + name + "' is given twice", error);
            }
            // The size before the push is the index that the new record will have.
            m_attenuations[name] = static_cast<uint32_t>(bank.attenuations.size());
            bank.attenuations.push_back(record);
            return true;
        }
        if (element.name == "Environment") {
            std::string name;
            std::string preset;
            if (!Unknown(element, {"name", "preset"}, error) ||
                !Text(element, "name", name, error) || !Text(element, "preset", preset, error)) {
                return false;
            }
            // A negative index means that the preset is not known. The test must come before the
            // conversion to unsigned, which would turn it into a huge index.
            const int32_t index = sound::ReverbPresetIndex(preset.c_str());
            if (index < 0) {
                return Fail(element, "'" + preset + "' is no reverb preset", error);
            }
            bank.environments.push_back({AddName(bank, name), static_cast<uint32_t>(index)});
            return true;
        }
        if (element.name == "State") {
            std::string group;
            std::string state;
            std::string bus;
            bool mute = false;
            bk::StateOffsetRecord record{};
            if (!Unknown(element, {"group", "state", "bus", "volume", "mute"}, error) ||
                !Text(element, "group", group, error) || !Text(element, "state", state, error) ||
                !Text(element, "bus", bus, error) ||
                !Number(element, "volume", record.volumeDb, 0.0f, error) ||
                !Flag(element, "mute", mute, error)) {
                return false;
            }
            record.group = AddName(bank, group);
            record.state = AddName(bank, state);
            // Only the id of the bus is stored and no lookup is made here, so a State may stand
            // before the Bus it names.
            record.busId = sound::IdFromString(bus.c_str());
            // Mute wins over a given volume: volume="-6" with mute="true" stores kMuteDb.
            if (mute) {
                record.volumeDb = bk::kMuteDb;
            }
            bank.stateOffsets.push_back(record);
            return true;
        }
        if (element.name == "Sound" || element.name == "Random" || element.name == "Switch") {
            return Node(element, bank, error);
        }
        if (element.name == "Event") {
            return Event(element, bank, error);
        }
        return Fail(element, "unknown element '" + element.name + "'", error);
    }

    // Converts a sound or container together with its curves and child references. The node record
    // is pushed last, when its counts are final.
    bool Node(const XmlElement& element, sound::BankData& bank, std::string& error) {
        std::string name;
        std::string bus;
        std::string attenuation;
        bool loop = false;
        bool positioned = false;
        float priority = 50.0f;
        bk::NodeRecord node{};
        // Zero is a valid attenuation index, so "no attenuation" needs its own value.
        node.attenuation = bk::kNone;
        if (!Unknown(element,
                     {"name", "bus", "volume", "priority", "loop", "positioned", "attenuation",
                      "media", "stream", "plugin", "frequency", "duration", "group", "default"},
                     error) ||
            !Text(element, "name", name, error) || !Text(element, "bus", bus, error, false) ||
            !Text(element, "attenuation", attenuation, error, false) ||
            !Number(element, "volume", node.volumeDb, 0.0f, error) ||
            !Number(element, "priority", priority, 50.0f, error) ||
            !Flag(element, "loop", loop, error) ||
            !Flag(element, "positioned", positioned, error)) {
            return false;
        }
        // Sounds and containers share one set of names, because a child reference or an action
        // target may mean either.
        if (m_nodes.count(name) != 0) {
            return Fail(element, "'" + name + "' is given twice", error);
        }
        node.id = AddName(bank, name);
        // Id 0 stands for a node without a bus of its own.
        node.busId = bus.empty() ? 0 : sound::IdFromString(bus.c_str());
        // The cast drops the fraction, so a priority of 50.9 is stored as 50.
        node.priority = static_cast<int32_t>(priority);
        node.flags = (loop ? bk::kLoop : 0u) | (positioned ? bk::kPositioned : 0u);
        if (!attenuation.empty()) {
            // Resolved at once and not put off like child references, so the Attenuation element
            // must stand earlier in the source.
            const auto found = m_attenuations.find(attenuation);
            if (found == m_attenuations.end()) {
                return Fail(element, "attenuation '" + attenuation + "' is not given before",
                            error);
            }
            node.attenuation = found->second;
        }
        // Stays right until the push at the end, because nodes do not nest and nothing called in
        // between adds to bank.nodes.
        const uint32_t index = static_cast<uint32_t>(bank.nodes.size());
        if (element.name == "Sound") {
            std::string media;
            std::string stream;
            std::string plugin;
            if (!Text(element, "media", media, error, false) ||
                !Text(element, "stream", stream, error, false) ||
                !Text(element, "plugin", plugin, error, false)) {
                return false;
            }
            // Each test counts as 0 or 1. Media and stream together give 2, none at all gives 0,
            // and both are refused.
            if ((!media.empty()) + (!stream.empty()) + (!plugin.empty()) != 1) {
                return Fail(element, "a sound takes one of 'media', 'stream' and 'plugin'", error);
            }
            if (!media.empty()) {
                node.kind = bk::kMemorySound;
                node.source = sound::IdFromString(media.c_str());
                // Media already in the bank under this id is reused, so two sounds naming the same
                // file store its bytes once.
                if (bank.FindMedia(node.source) < 0 &&
                    !AddMedia(element, media, node.source, bank, error)) {
                    return false;
                }
            } else if (!stream.empty()) {
                char* end = nullptr;
                const unsigned long id = std::strtoul(stream.c_str(), &end, 10);
                // The whole text must be decimal: "12a" leaves end at 'a' and is refused. The
                // upper limit keeps the id within a signed 32-bit integer.
                if (*end != '\0' || id > 0x7FFFFFFFul) {
                    return Fail(element, "'stream' is no file id", error);
                }
                node.kind = bk::kStreamSound;
                node.source = static_cast<uint32_t>(id);
                node.codec = bk::kVorbisCodecId;
            } else {
                node.kind = bk::kPluginSound;
                // The accepted names also stand in the error text below, so a new source must be
                // added in both places.
                if (plugin == "sine") {
                    node.source = 100;
                } else if (plugin == "silence") {
                    node.source = 101;
                } else if (plugin == "tone") {
                    node.source = 102;
                } else {
                    return Fail(element,
                                "'" + plugin + "' is no source plug-in (sine, silence, tone)",
                                error);
                }
                // The duration has no default and must be given, while the frequency falls back to
                // 440.
                if (!Number(element, "frequency", node.frequency, 440.0f, error) ||
                    !Number(element, "duration", node.duration, 1.0f, error, true)) {
                    return false;
                }
            }
        } else {
            // Item sends only Sound, Random and Switch here, so what is neither of the first two
            // is a Switch.
            node.kind = element.name == "Random" ? bk::kRandomContainer : bk::kSwitchContainer;
            if (node.kind == bk::kSwitchContainer) {
                std::string group;
                std::string fallback;
                if (!Text(element, "group", group, error) ||
                    !Text(element, "default", fallback, error, false)) {
                    return false;
                }
                node.switchGroup = AddName(bank, group);
                // The default switch is optional, with 0 for none. Its name is recorded so that
                // the id can be traced back to text.
                node.defaultSwitch = fallback.empty() ? 0 : AddName(bank, fallback);
            }
        }
        // A node owns a run of adjacent records, given by first index and count. With 5 child
        // records in the bank, a container with 3 children gets firstChild 5 and childCount 3,
        // that is records 5 to 7. Nothing else may append to these tables while the loop runs.
        node.firstChild = static_cast<uint32_t>(bank.children.size());
        node.firstCurve = static_cast<uint32_t>(bank.curves.size());
        for (const auto& child : element.children) {
            if (child->name == "Curve") {
                if (!Curve(*child, bank, error)) {
                    return false;
                }
                ++node.curveCount;
            } else if (child->name == "Child" && node.kind >= bk::kRandomContainer) {
                std::string target;
                std::string state;
                bk::ChildRecord record{};
                // A child of a Switch must say which state selects it; under a Random the state
                // may be left out and is stored as 0.
                if (!Unknown(*child, {"sound", "weight", "state"}, error) ||
                    !Text(*child, "sound", target, error) ||
                    !Number(*child, "weight", record.weight, 1.0f, error) ||
                    !Text(*child, "state", state, error, node.kind == bk::kSwitchContainer)) {
                    return false;
                }
                record.switchState = state.empty() ? 0 : AddName(bank, state);
                // Taken before the push, so the size is the index of the record added next. Build
                // fills in its node field.
                m_children.push_back(
                    {static_cast<uint32_t>(bank.children.size()), target, child->line});
                bank.children.push_back(record);
                ++node.childCount;
            } else {
                // This also refuses a Sound written inside a container: children are references by
                // name, not nested definitions.
                return Fail(*child, "'" + element.name + "' holds no '" + child->name + "'", error);
            }
        }
        if (node.kind >= bk::kRandomContainer && node.childCount == 0) {
            return Fail(element, "a container needs a child", error);
        }
        // The name becomes known to Build only when the whole element has been accepted.
        m_nodes[name] = index;
        bank.nodes.push_back(node);
        return true;
    }

    // Adds one curve and its points to the bank. Node counts the curve only when this succeeds.
    bool Curve(const XmlElement& element, sound::BankData& bank, std::string& error) {
        std::string parameter;
        std::string target;
        if (!Unknown(element, {"parameter", "target"}, error) ||
            !Text(element, "parameter", parameter, error) ||
            !Text(element, "target", target, error)) {
            return false;
        }
        bk::CurveRecord curve{};
        curve.parameterId = AddName(bank, parameter);
        if (target == "volume") {
            curve.target = bk::kCurveVolume;
        } else if (target == "pitch") {
            curve.target = bk::kCurvePitch;
        } else if (target == "lowpass") {
            curve.target = bk::kCurveLowPass;
        } else {
            return Fail(element, "'" + target + "' is no curve target (volume, pitch, lowpass)",
                        error);
        }
        // As with children, the points of a curve form one run: with 4 points in the bank, a curve
        // of 3 takes points 4 to 6.
        curve.firstPoint = static_cast<uint32_t>(bank.points.size());
        for (const auto& child : element.children) {
            bk::PointRecord point{};
            if (child->name != "Point") {
                return Fail(*child, "a curve holds only points", error);
            }
            if (!Unknown(*child, {"x", "y"}, error) ||
                !Number(*child, "x", point.x, 0.0f, error, true) ||
                !Number(*child, "y", point.y, 0.0f, error, true)) {
                return false;
            }
            // The count guards back(): for the first point it would be the last point of an
            // earlier curve, or the table would be empty. Equal values fail too, so x of 0, 10, 10
            // is refused at the third point.
            if (curve.pointCount > 0 && !(bank.points.back().x < point.x)) {
                return Fail(*child, "the points of a curve must rise in x", error);
            }
            bank.points.push_back(point);
            ++curve.pointCount;
        }
        if (curve.pointCount == 0) {
            return Fail(element, "a curve needs a point", error);
        }
        bank.curves.push_back(curve);
        return true;
    }

    // Copies a whole media file into the data table, which also holds the characters of names. The
    // caller has made sure that the name is not empty, which media[0] relies on.
    bool AddMedia(const XmlElement& element, const std::string& media, uint32_t id,
                  sound::BankData& bank, std::string& error) {
        // Any ".." in the name is refused, even within a file name such as "a..b".
        if (media.find("..") != std::string::npos || media[0] == '/') {
            return Fail(element, "media '" + media + "' lies outside the media folder", error);
        }
        // Without a media folder the name is opened as it stands, relative to the working
        // directory. Binary mode keeps the bytes unchanged.
        std::ifstream file(m_media.empty() ? media : m_media + "/" + media, std::ios::binary);
        if (!file) {
            return Fail(element, "media '" + media + "' cannot be read", error);
        }
        std::stringstream bytes;
        bytes << file.rdbuf();
        const std::string data = bytes.str();
        // The offset must be read before the insert below moves the end of the data. An empty file
        // gives a record of size 0.
        bank.media.push_back(
            {id, static_cast<uint32_t>(bank.data.size()), static_cast<uint32_t>(data.size())});
        bank.data.insert(bank.data.end(), data.begin(), data.end());
        return true;
    }

    // Adds an event and its actions, which form one run in source order. An event without actions
    // is accepted here.
    bool Event(const XmlElement& element, sound::BankData& bank, std::string& error) {
        std::string name;
        if (!Unknown(element, {"name"}, error) || !Text(element, "name", name, error)) {
            return false;
        }
        // The name, the index of the first action and a count of 0, which the loop raises for each
        // action.
        bk::EventRecord event{AddName(bank, name), static_cast<uint32_t>(bank.actions.size()), 0};
        for (const auto& child : element.children) {
            const XmlElement& action = *child;
            bk::ActionRecord record{};
            record.target = bk::kNone;
            std::string target;
            std::string group;
            std::string value;
            if (action.name == "Play" || action.name == "Stop" || action.name == "Pause" ||
                action.name == "Resume") {
                const bool play = action.name == "Play";
                // Play must name a target. Stop, Pause and Resume may omit it, and the action then
                // keeps kNone.
                if (!Unknown(action, {"target"}, error) ||
                    !Text(action, "target", target, error, play)) {
                    return false;
                }
                record.kind = play ? bk::kPlay
                                   : (action.name == "Stop"
                                          ? bk::kStop
                                          : (action.name == "Pause" ? bk::kPause : bk::kResume));
                if (!target.empty()) {
                    // The action is pushed at the end of this pass, so the present size is its
                    // index.
                    m_targets.push_back(
                        {static_cast<uint32_t>(bank.actions.size()), target, action.line});
                }
            } else if (action.name == "SetSwitch" || action.name == "SetState") {
                if (!Unknown(action, {"group", "state"}, error) ||
                    !Text(action, "group", group, error) || !Text(action, "state", value, error)) {
                    return false;
                }
                record.kind = action.name == "SetSwitch" ? bk::kSetSwitch : bk::kSetState;
                record.group = AddName(bank, group);
                record.value = AddName(bank, value);
            } else if (action.name == "SetParameter") {
                // The parameter's id goes into the group field and its value into number; the
                // value field is left zero.
                if (!Unknown(action, {"name", "value"}, error) ||
                    !Text(action, "name", group, error) ||
                    !Number(action, "value", record.number, 0.0f, error, true)) {
                    return false;
                }
                record.kind = bk::kSetParameter;
                record.group = AddName(bank, group);
            } else {
                return Fail(action, "unknown action '" + action.name + "'", error);
            }
            bank.actions.push_back(record);
            ++event.actionCount;
        }
        // Compares ids and not names, so two different names that yield the same id are refused as
        // well.
        for (const auto& other : bank.events) {
            if (other.id == event.id) {
                return Fail(element, "event '" + name + "' is given twice", error);
            }
        }
        bank.events.push_back(event);
        return true;
    }

    // References, not copies: both strings must outlive the builder. BuildBank passes its own
    // parameters, which do.
    const std::string& m_file;
    const std::string& m_media;
    // Maps a node name to its index in bank.nodes; the map below does the same for
    // bank.attenuations.
    std::map<std::string, uint32_t> m_nodes;
    std::map<std::string, uint32_t> m_attenuations;
    std::vector<PendingChild> m_children;
    std::vector<PendingTarget> m_targets;
};

} // namespace

// Gathers the sections first, since the number of non-empty ones decides how long the table in
// front of the body is. The file is then header, section table and body.
std::vector<uint8_t> WriteBank(const sound::BankData& bank) {
    std::vector<bk::SectionEntry> table;
    std::vector<uint8_t> body;
    AddSection(table, body, bk::kNames, bank.names);
    AddSection(table, body, bk::kBuses, bank.buses);
    AddSection(table, body, bk::kMedia, bank.media);
    AddSection(table, body, bk::kNodes, bank.nodes);
    AddSection(table, body, bk::kChildren, bank.children);
    AddSection(table, body, bk::kEvents, bank.events);
    AddSection(table, body, bk::kActions, bank.actions);
    AddSection(table, body, bk::kCurves, bank.curves);
    AddSection(table, body, bk::kPoints, bank.points);
    AddSection(table, body, bk::kStateOffsets, bank.stateOffsets);
    AddSection(table, body, bk::kAttenuations, bank.attenuations);
    AddSection(table, body, bk::kEnvironments, bank.environments);
    AddSection(table, body, bk::kData, bank.data);
    bk::Header header{bk::kMagic, bk::kVersion, bank.bankId, static_cast<uint32_t>(table.size())};
    // The body begins here. With three sections this is the header plus three entries, and a
    // section at body offset 12 ends up at start + 12 in the file.
    const uint32_t start =
        static_cast<uint32_t>(sizeof(header) + table.size() * sizeof(bk::SectionEntry));
    for (bk::SectionEntry& entry : table) {
        entry.offset += start;
    }
    std::vector<uint8_t> out(start);
    std::memcpy(out.data(), &header, sizeof(header));
    if (!table.empty()) {
        std::memcpy(out.data() + sizeof(header), table.data(),
                    table.size() * sizeof(bk::SectionEntry));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool BuildBank(const std::string& xml, const std::string& fileName, const std::string& mediaFolder,
               std::vector<uint8_t>& out, std::string& error) {
    // Cleared before anything can fail, so an early return leaves out empty.
    out.clear();
    std::unique_ptr<XmlElement> root;
    if (!ParseXml(xml, fileName, root, error)) {
        return false;
    }
    sound::BankData bank;
    BankBuilder builder(fileName, mediaFolder);
    if (!builder.Build(*root, bank, error)) {
        return false;
    }
    // Written only after Build has run the same content through the reader.
    out = WriteBank(bank);
    return true;
}

bool BuildBankFile(const std::string& path, const std::string& mediaFolder,
                   std::vector<uint8_t>& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        out.clear();
        error = path + ":0: cannot be read";
        return false;
    }
    std::stringstream text;
    // An empty file yields an empty text, which the parser then refuses because it holds no
    // element.
    text << file.rdbuf();
    return BuildBank(text.str(), path, mediaFolder, out, error);
}

} // namespace amv::tools::soundbank
