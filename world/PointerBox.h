#pragma once

// One pointer, not owned, handed around where a service is passed without its type: the
// receiver knows what it holds and destroys the box (never the pointee) when done.
class PointerBox {
public:
    explicit PointerBox(void* pointer) : m_pointer(pointer) {}
    virtual ~PointerBox() = default;
    PointerBox(const PointerBox&) = delete;
    PointerBox& operator=(const PointerBox&) = delete;

    virtual void Destroy() { delete this; }

    template <class T>
    T* Get() const {
        return static_cast<T*>(m_pointer);
    }

private:
    void* m_pointer;
};
