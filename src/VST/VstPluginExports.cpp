/*
 * Decides from a file's bytes whether it defines a VST entry point. The file is mapped for the
 * length of the check; the ELF header leads to the section headers, these to a dynamic symbol
 * table and its linked string table, and each suitable symbol's name is compared with the accepted
 * ones. Structures are copied out through a bounds-checked read, while names are compared in place
 * and rely on their table having been checked beforehand. Whatever does not fit ends in false.
 */
#include "VST/VstPluginExports.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "the export check reads the plug-in's little-endian fields directly");

namespace {

#if defined(__x86_64__)
constexpr uint16_t hostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t hostMachine = EM_AARCH64;
#else
#error "the export check needs this machine's ELF machine number"
#endif

// A span with bounds-checked reads; offsets and lengths come from the file,
// so every sum is tested against the end without overflowing.
class Image
{
public:
    explicit Image(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    bool contains(uint64_t offset, uint64_t length) const
    {
        // The first test keeps the subtraction from wrapping. With 100 bytes, offset 90 and length
        // 20, only 10 bytes remain and the answer is false.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    template <class T>
    bool read(uint64_t offset, T& value) const
    {
        if (!contains(offset, sizeof(T)))
            return false;
        // Copied rather than cast, because an offset taken from the file need not be aligned for
        // T.
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return true;
    }

    // Does no check of its own: the caller must have established the range with contains.
    const unsigned char* at(uint64_t offset) const { return bytes_.data() + offset; }

private:
    std::span<const unsigned char> bytes_;
};

// The string table must already be known to lie inside the image, since the name is read through a
// bare pointer.
bool isEntryPointName(const Image& image, const Elf64_Shdr& strings, uint32_t nameOffset)
{
    if (nameOffset >= strings.sh_size)
        return false;
    // Bytes from the name to the end of the table. "main" needs 5 with its zero, so with 4 left it
    // cannot match; the zero also keeps "mainloop" from matching.
    const uint64_t available = strings.sh_size - nameOffset;
    const unsigned char* name = image.at(strings.sh_offset + nameOffset);
    for (std::string_view entry :
         {std::string_view("VSTPluginMain"), std::string_view("main"), std::string_view("Main")}) {
        // The terminating zero must lie inside the string table too.
        if (entry.size() + 1 <= available && std::memcmp(name, entry.data(), entry.size()) == 0 &&
            name[entry.size()] == 0)
            return true;
    }
    return false;
}

bool symbolTableNamesEntryPoint(const Image& image, const Elf64_Shdr& symbols, const Elf64_Shdr& strings)
{
    // Records are addressed by multiples of sizeof(Elf64_Sym), so another entry size would
    // misplace them. The string table's range is checked here once for all the names.
    if (symbols.sh_entsize != sizeof(Elf64_Sym) || !image.contains(symbols.sh_offset, symbols.sh_size) ||
        strings.sh_type != SHT_STRTAB || !image.contains(strings.sh_offset, strings.sh_size))
        return false;
    // An incomplete last record is not counted: 100 bytes of 24-byte symbols give 4.
    const uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
    // Symbol 0 is the reserved null symbol.
    for (uint64_t index = 1; index < count; ++index) {
        Elf64_Sym symbol{};
        if (!image.read(symbols.sh_offset + index * sizeof(Elf64_Sym), symbol))
            return false;
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        // An undefined symbol is one the library imports, so merely using a function called "main"
        // does not count; local symbols and data are passed over too.
        if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
            (binding != STB_GLOBAL && binding != STB_WEAK))
            continue;
        if (isEntryPointName(image, strings, symbol.st_name))
            return true;
    }
    return false;
}

// Closes what mapping a file opened, however the check ends.
class MappedFile
{
public:
    explicit MappedFile(const std::string& path)
    {
        // Non-blocking, so that opening a named pipe does not wait for a
        // writer; only regular files are mapped.
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (descriptor_ < 0)
            return;
        struct stat status
        {
        };
        // mmap refuses a length of zero, so empty files stop here. On each early return data_
        // stays null, which isMapped reports.
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
            return;
        void* data =
            ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (data == MAP_FAILED)
            return;
        data_ = static_cast<const unsigned char*>(data);
        size_ = static_cast<std::size_t>(status.st_size);
    }
    ~MappedFile()
    {
        // Tested apart from the descriptor, which can be open without a mapping when an earlier
        // step failed.
        if (data_ != nullptr)
            ::munmap(const_cast<unsigned char*>(data_), size_);
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    // A copy would unmap and close the same file twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isMapped() const { return data_ != nullptr; }
    // Valid only while this object lives.
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    int descriptor_ = -1;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

bool imageExportsVstEntryPoint(std::span<const unsigned char> bytes)
{
    const Image image(bytes);
    Elf64_Ehdr header{};
    if (!image.read(0, header))
        return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN ||
        header.e_machine != hostMachine || header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;

    // With more sections than the header's field holds, the count is in the
    // first section header.
    uint64_t sectionCount = header.e_shnum;
    if (sectionCount == 0) {
        Elf64_Shdr first{};
        if (!image.read(header.e_shoff, first))
            return false;
        sectionCount = first.sh_size;
    }
    // Bounding the count by the file size first keeps the multiplication from overflowing: 6400
    // bytes hold at most 100 headers of 64 bytes, however large the stated count.
    if (sectionCount == 0 || sectionCount > bytes.size() / sizeof(Elf64_Shdr) ||
        !image.contains(header.e_shoff, sectionCount * sizeof(Elf64_Shdr)))
        return false;

    for (uint64_t index = 0; index < sectionCount; ++index) {
        Elf64_Shdr section{};
        // The result needs no test, because the whole header table was found to be inside the
        // image above.
        image.read(header.e_shoff + index * sizeof(Elf64_Shdr), section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings{};
        // sh_link is the index of the section holding this table's names. A bad index ends the
        // whole check instead of moving to the next section.
        if (section.sh_link >= sectionCount ||
            !image.read(header.e_shoff + uint64_t(section.sh_link) * sizeof(Elf64_Shdr), strings))
            return false;
        if (symbolTableNamesEntryPoint(image, section, strings))
            return true;
    }
    return false;
}

bool dllExportsVstEntryPoint(const std::string& path)
{
    const MappedFile file(path);
    return file.isMapped() && imageExportsVstEntryPoint(file.bytes());
}
