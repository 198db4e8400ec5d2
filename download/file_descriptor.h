// POSIX file descriptors for the workers' bulk file work.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Owns a descriptor and closes it once.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.fd);
            other.fd = -1;
        }
        return *this;
    }

    int get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    void Reset(int other) {
        Close();
        fd = other;
    }
    // False when close reports an error (the last write may not have landed).
    bool Close();

  private:
    int fd;
};

// Writes n bytes, retrying short writes and interruptions: at the file's
// position, or at *offset (advanced) when offset is given. Returns the bytes
// written, less than n after an error (errno tells which).
size_t WriteFully(int fd, const char* data, size_t n, off_t* offset = nullptr);

// Reads n bytes at offset, retrying short reads and interruptions. Returns the
// bytes read: less than n at the end of the file or after an error.
size_t ReadFully(int fd, char* data, size_t n, uint64_t offset);
