// The whiteboard library's exported functions are exactly the eighteen the main program knows:
// read from the built library's dynamic symbol table, so an extra export fails as a missing one.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The defined functions of a 64-bit shared library's dynamic symbol table, less the weak copies
// of header code.
std::set<std::string> exportedFunctions(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + std::size_t(header.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& symbols : sections) {
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        for (std::size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size &&
                                                 at + sizeof(Elf64_Sym) <= file.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
                (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            const std::string text(name, strnlen(name, std::size_t(strings.sh_size - symbol.st_name)));
            // An unoptimised build emits the inline functions and templates it uses from Qt's and
            // the standard library's headers as weak copies; they are the headers', not the
            // library's interface.
            if (binding == STB_WEAK && text.rfind("_Z", 0) == 0)
                continue;
            names.insert(text);
        }
    }
    return names;
}

TEST(BoardLibraryExports, ExactlyTheEighteenFunctions)
{
    const std::string library =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libkvoWboard.so").string();
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    const std::set<std::string> expected = {
        "kvoClbrBoard_Startup",          "kvoClbrBoard_Cleanup",           "kvoClbrBoard_SetUIParenthWnd",
        "kvoClbrBoard_SetSelectiveSendInfo", "kvoClbrBoard_SetStartPoint", "kvoClbrBoard_CreateClbrBoard",
        "kvoClbrBoard_DeleteClbrBoard",  "kvoClbrBoard_SetAdministrator",  "kvoClbrBoard_ScannerCapture",
        "kvoClbrBoard_RequestPageInfo",  "kvoClbrBoard_ShowWarningMessage", "kvoClbrBoard_SetCapMessageDisp",
        "kvoClbrBoard_IsCapMessageDisp", "kvoClbrBoard_NewUserConnected",  "kvoClbrBoard_UserDisconnected",
        "kvoClbrBoard_SetOwner",         "kvoClbrBoard_SetTray",           "kvoClbrBoard_EnableAllWindow",
    };
    EXPECT_EQ(exportedFunctions(library), expected);
}

} // namespace
