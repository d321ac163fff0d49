#pragma once

// A server-side object that clients hold references to: the server object of
// a client and its groups. A client's references are counted; the object
// frees itself when the last one is released. Which rules depend on the count
// (a group in use is not removed, a removed group leaves its server's list
// once at most one reference is left) is up to the objects.

class TOPCObject {
public:
    virtual ~TOPCObject() = default;
    TOPCObject() = default;
    TOPCObject(const TOPCObject&) = delete;
    TOPCObject& operator=(const TOPCObject&) = delete;

    int RefCount() const { return m_refs; }
    void AddRef() { ++m_refs; }
    // Frees the object when this was the last reference.
    void Release() {
        if (--m_refs <= 0)
            delete this;
    }

private:
    int m_refs = 0;
};
