// Errors that reach the user's error box, with the texts the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvil {

// Base of every error the program reports. what() is the message without the
// full stop that the error box may add.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A typed address that is not a hexadecimal number.
class ConversionError : public Exception {
 public:
  using Exception::Exception;
};

// Base of the file stream errors.
class StreamError : public Exception {
 public:
  using Exception::Exception;
};

// "Cannot open file %s": the file to view could not be opened. what() is that
// text alone, as the error box shows it; reason() is why, where the platform
// says why (a folder, no such file, no permission), in its own words.
class OpenFileError : public StreamError {
 public:
  explicit OpenFileError(const std::string& path, std::string reason = {});
  // Empty where the platform gives no reason (a FIFO, a device, a lock held elsewhere).
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// "Cannot create file %s": the export file could not be created.
class CreateFileError : public StreamError {
 public:
  explicit CreateFileError(const std::string& path);
};

// "Cannot write file %s": a write to the export file failed (a full disk).
class WriteFileError : public StreamError {
 public:
  explicit WriteFileError(const std::string& path);
};

// "Cannot read file %s": a read of the viewed file failed before its end.
class ReadFileError : public StreamError {
 public:
  explicit ReadFileError(const std::string& path);
};

// The text of the error box for a message: a full stop is appended when the
// last character's code is above that of ".".
std::string ErrorBoxText(const std::string& message);

// The text of the error box for the exception being handled; call it only
// inside a catch block. Both faces show every exception this way: a
// std::exception (tarvil::Exception, std::bad_alloc, ...) by its what(),
// anything else as "Unknown error".
std::string CurrentErrorBoxText();

}  // namespace tarvil
