/*
 * Turns the bytes of a texture resource into a handle, choosing the decoder by the extension of
 * the name. A "krat" stream is parsed as XML and becomes an animation whose frames are looked up
 * in the resource database. Other streams are read whole into a data block, decoded into a device
 * texture and wrapped in a ProceduralTexture. Failure is shown only by the output handle staying
 * empty.
 */
#include "render/scene/TextureLoader.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALBlendImage.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"

#include <string_view>

namespace {

// Takes what follows the last dot, so "a.b.krat" gives "krat"; a name without a dot, or ending in
// one, gives an empty view. The view owns no characters, so the token must outlive it.
std::u16string_view Extension(const UnicodeStringToken& name) {
    const std::u16string_view text(name.CStr());
    const size_t dot = text.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : text.substr(dot + 1);
}

} // namespace

bool ReadTextureAnimation(const KRUXMLElement& root, KRUResource& animation,
                          ITextureAnimationFactory& factory, ResourceDatabase& database) {
    const KRUXMLNode* frames = root.FirstChildElement("frames");
    if (frames == nullptr) {
        // An animation without a "frames" element is accepted and simply has no frames.
        return true;
    }
    for (const KRUXMLNode* frame = frames->FirstChild(); frame != nullptr;
         frame = frame->NextSibling()) {
        if (frame->ToElement() == nullptr) {
            continue;
        }
        const KRUXMLNode* text = frame->FirstChild();
        // An empty element has no child and a comment child is not text; both are passed over
        // before the database is asked for a texture.
        if (text == nullptr || text->ToText() == nullptr || *text->Value() == 0) {
            continue;
        }
        KRUnicodeString wide;
        wide.AssignNarrow(text->Value());
        ResourceHandle texture;
        database.Lookup(texture, UnicodeStringToken(wide), true, kTextureResourceType, nullptr);
        // The cast gives null both for a failed lookup and for a resource that is no texture, so
        // either drops the frame and the later ones move up.
        if (auto* resource = dynamic_cast<ITextureResource*>(texture.AsResource())) {
            factory.AddFrame(animation, *resource);
        }
    }
    return true;
}

// Without an allocator the data blocks come from the loader's own heap, so such a block must not
// outlive the loader.
TextureLoader::TextureLoader(IRALTextureLoader* deviceLoader, KRMessageManager* manager,
                             ITextureAnimationFactory* animations, IHeapAllocator* allocator)
    : KRUResourceLoader(*FindLoadableResourceType(kTextureResourceType)),
      m_deviceLoader(deviceLoader), m_manager(manager), m_animations(animations),
      m_allocator(allocator != nullptr ? allocator : &m_ownHeap) {}

// Defined here because deleting the device loader needs its complete type, which the header only
// forward declares.
TextureLoader::~TextureLoader() = default;

void TextureLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                     IKRStream& stream, IKRUResourceFactory& /*factory*/,
                                     ResourceDatabase& database, int32_t /*allocationLabel*/) {
    // Cleared first, so that each early return leaves the caller an empty handle.
    out.Reset();
    const std::u16string_view extension = Extension(name);
    if (extension == u"krat") {
        KRUXMLDocument document;
        const KRUXMLElement* root = nullptr;
        // The order matters: without a factory the stream is not touched, and the root is fetched
        // only after a successful parse.
        if (m_animations == nullptr || !document.ParseStream(name.CStr(), stream) ||
            !document.ParseSucceeded() || (root = document.FirstElement()) == nullptr) {
            return;
        }
        KRUResource* animation = m_animations->Create(name, root->UnsignedAttribute("time", 1000));
        if (animation == nullptr) {
            return;
        }
        // Create adds no reference, so this handle takes the first one before the frames are
        // looked up.
        ResourceHandle held(animation);
        ReadTextureAnimation(*root, *animation, *m_animations, database);
        out = held;
        return;
    }
    const uint32_t size = stream.Size();
    KRIntrusivePointer<TextureDataBlock> block(
        new TextureDataBlock(m_allocator, static_cast<size_t>(size)));
    // A null buffer is an error only when bytes were expected, and a short read fails the load: 60
    // bytes out of 100 give no texture.
    if ((block->GetBytes() == nullptr && size != 0) ||
        (size != 0 && stream.Read(block->GetBytes(), size) != size)) {
        return;
    }
    RALTextureDesc desc;
    desc.format = RALFormat::Unknown;
    desc.name = name;
    IRALTexture* texture = nullptr;
    if (extension == u"rlet") {
        RALRunLengthTextureLoader runLength;
        texture = runLength.Load(block.Get(), desc);
    } else if (m_deviceLoader != nullptr) {
        // The data only points into the block, which is released when this method returns.
        RALTextureData data;
        data.bytes = block->GetBytes();
        data.size = block->GetSize();
        texture = m_deviceLoader->Load(data, desc);
    }
    if (texture != nullptr) {
        out = ResourceHandle(new ProceduralTexture(name, m_manager, texture, desc));
    }
}
