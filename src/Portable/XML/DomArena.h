#pragma once

// Storage of one DOM document: its nodes, lists, maps, names and texts. Parsing
// a document makes hundreds of thousands of small objects and strings; taking
// them from a few large blocks instead of one heap allocation each is what
// makes parsing as cheap as the peer tools. Private to the DOM implementation.
//
// Lifetime: the arena counts the objects allocated in it (the document is one
// of them) and frees all its blocks when the last of them is freed. So a node
// that someone holds after its document died keeps its memory, as a node of
// the heap would. Bytes for names and texts are not counted: they live as long
// as the arena.
//
// Threads: like the tree it serves, an arena is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>

class DomArena;

// A name interned in an arena: one copy per distinct name and document, so
// that elements and attributes share it and compare it by address.
struct DomName
{
    uint32_t size;
    uint32_t hash;
    // The bytes follow the header, without a terminating NUL.
    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    std::string_view view() const noexcept { return {data(), size}; }
};

// A byte string of a node. Its first value is copied into the arena; a value
// that replaces it lives on the heap, so that editing a node over and over
// does not grow the arena without bound. At most 4 GiB - 1 bytes (the DOM
// counts lengths in 32 bits); longer values throw std::length_error.
class DomString
{
public:
    DomString() noexcept = default;
    DomString(const DomString&) = delete;
    DomString& operator=(const DomString&) = delete;
    ~DomString();

    std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
    uint32_t size() const noexcept { return size_; }
    bool onHeap() const noexcept { return heapCapacity_ != 0; }
    // Frees a heap value, leaving the string empty.
    void clear() noexcept;

    // arena may be null: the value then goes to the heap.
    void assign(DomArena* arena, std::string_view value);

private:
    const char* data_ = nullptr;
    uint32_t size_ = 0;
    // Bytes of the heap buffer data_ points to; 0 while data_ is in an arena
    // or null.
    uint32_t heapCapacity_ = 0;
};

class DomArena
{
public:
    // A new arena with no objects; it is freed with its first object's last
    // release, so the caller allocates that object at once (should that
    // allocation fail, the arena is freed with it).
    static DomArena* create();

    DomArena(const DomArena&) = delete;
    DomArena& operator=(const DomArena&) = delete;

    // Memory for one counted object, aligned to 8 bytes. freeObject returns it
    // to the arena of the block (reused for objects of the same size) and
    // frees the arena with its last object. With a null arena, allocateObject
    // takes the memory from the heap and freeObject gives it back there.
    static void* allocateObject(DomArena* arena, std::size_t size);
    // size is the one given to allocateObject, or 0 when it is not known (the
    // memory is then not reused before the arena goes).
    static void freeObject(void* object, std::size_t size) noexcept;
    // The arena of an object from allocateObject, or null for one on the heap.
    static DomArena* of(const void* object) noexcept;
    // The objects allocated in the arena and not freed yet.
    std::size_t liveObjects() const noexcept { return liveObjects_; }
    // Counts count live objects as freed without touching them: their owner
    // frees them with the arena (when its last object is freed).
    void forgetObjects(std::size_t count) noexcept;

    // Arrays of pointers, for child lists and attribute maps: capacity is
    // rounded up to a power of two and returned; freed arrays are reused by
    // later requests of the same capacity. With a null arena, the heap.
    static void** allocatePointers(DomArena* arena, uint32_t& capacity);
    static void freePointers(DomArena* arena, void** pointers, uint32_t capacity) noexcept;

    // Uncounted bytes that live as long as the arena (no alignment).
    char* allocateBytes(std::size_t size);

    // The arena's one copy of name.
    const DomName* intern(std::string_view name);

private:
    struct Block;

    DomArena() = default;
    ~DomArena();

    void* allocate(std::size_t size, std::size_t alignment);
    void* allocateInNewBlock(std::size_t size, std::size_t alignment);
    void growNames();

    static constexpr std::size_t kObjectClasses = 40;  // objects up to 320 bytes are reused
    static constexpr std::size_t kPointerClasses = 32; // capacities 1 to 2^31

    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    Block* blocks_ = nullptr;
    std::size_t nextBlockSize_ = 0;
    std::size_t liveObjects_ = 0;
    void* freeObjects_[kObjectClasses] = {};
    void* freePointers_[kPointerClasses] = {};
    // Open addressing over the interned names; a power-of-two size.
    const DomName** names_ = nullptr;
    uint32_t nameSlots_ = 0;
    uint32_t nameCount_ = 0;
};

// Base of the classes whose objects live in arenas (or, made without one, on
// the heap): the release that destroys such an object hands its memory back
// through DomArena::freeObject.
class DomArenaObject
{
public:
    static void* operator new(std::size_t size, DomArena* arena)
    {
        return DomArena::allocateObject(arena, size);
    }
    // For a constructor that throws.
    static void operator delete(void* object, DomArena*) noexcept { DomArena::freeObject(object, 0); }
    // Only the sized form is declared, so that a release passes the size of
    // the object's own class (every user has a virtual destructor).
    static void operator delete(void* object, std::size_t size) noexcept
    {
        DomArena::freeObject(object, size);
    }

    static void* operator new(std::size_t size) { return DomArena::allocateObject(nullptr, size); }
    static void* operator new[](std::size_t) = delete;
    static void operator delete[](void*) = delete;
};
