#pragma once

#include "core/refs/KRUResource.h"

class IRALTexture;

// A counted texture resource (type 15) as materials hold it: file and generated textures,
// the shadow map, and wrappers around a device texture.
class ITextureResource : public KRUResource {
public:
    using KRUResource::KRUResource;

    // The device texture; null while there is none.
    virtual IRALTexture* GetTexture() const = 0;
};

// Shows any device texture to materials as a texture resource ("KRRRALTextureWrapper"). The
// wrapper does not own the texture.
class ITextureWrapper : public ITextureResource {
public:
    using ITextureResource::ITextureResource;

    virtual void SetTexture(IRALTexture* texture) = 0;
};
