#include "text/errors.h"

#include <exception>
#include <utility>

namespace tarvil {

OpenFileError::OpenFileError(const std::string& path, std::string reason)
    : StreamError("Cannot open file " + path), reason_(std::move(reason)) {}
CreateFileError::CreateFileError(const std::string& path)
    : StreamError("Cannot create file " + path) {}
WriteFileError::WriteFileError(const std::string& path)
    : StreamError("Cannot write file " + path) {}
ReadFileError::ReadFileError(const std::string& path) : StreamError("Cannot read file " + path) {}

std::string ErrorBoxText(const std::string& message) {
  // The text is UTF-8: the last byte of a multi-byte character is 80h..BFh, and
  // every such character has a code above ".", so looking at the last byte is enough.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::string CurrentErrorBoxText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ErrorBoxText(e.what());
  } catch (...) {
    return ErrorBoxText("Unknown error");
  }
}

}  // namespace tarvil
