// Reading a whole file.
#ifndef KELVANE_ENGINE_READ_FILE_H_
#define KELVANE_ENGINE_READ_FILE_H_

#include <sys/stat.h>

#include <string>

namespace kelvane {

// The bytes of the file at `path`, unchanged. Throws EFileError («Cannot open
// file "PATH". REASON») when it cannot be opened or read; a folder is not a
// file. `info`, when given, receives the file's status (device and inode
// identify it).
std::string ReadFileBytes(const std::string& path, struct stat* info = nullptr);

}  // namespace kelvane

#endif  // KELVANE_ENGINE_READ_FILE_H_
