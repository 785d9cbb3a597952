#pragma once

// The file name patterns of each kind of file, as the file dialogs list them.
namespace FilePatterns {

inline constexpr char kProject[] = "*.tvdebug";
inline constexpr char kData[] = "*.bin *.mot *.srec *.hex *.elf *.out *.axf";
inline constexpr char kTextData[] = "*.mot *.srec *.hex";
inline constexpr char kElf[] = "*.elf *.out *.axf";
inline constexpr char kSource[] = "*.h *.c *.hpp *.cpp *.s";
inline constexpr char kSvd[] = "*.svd *.xml";
inline constexpr char kDoc[] = "*.txt *.pdf *.html";
inline constexpr char kPlugin[] = "*.dll *.so *.dylib";
inline constexpr char kAll[] = "*.*";

} // namespace FilePatterns
