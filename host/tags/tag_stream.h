// A read-only TagLib stream over a file descriptor that the caller keeps
// open, with a budget on the bytes TagLib may read through it.
//
// TagLib trusts the sizes written inside tag data: a hostile file can declare
// a tag of hundreds of megabytes or make a parser scan the whole file in small
// steps. Once the budget is spent the stream behaves as if the file had
// ended, so every parser stops with what it has, and no read allocates more
// than the budget or the rest of the file, whichever is smaller.
#pragma once

#include <cstdint>
#include <string>

#include <taglib/tiostream.h>

namespace orvina {

class BudgetedTagStream : public TagLib::IOStream {
public:
    // `fd` is borrowed: the stream never closes it and reads with pread, so
    // the descriptor's own offset is left alone.
    BudgetedTagStream(int fd, std::uint64_t readBudget);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position position = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    bool budgetSpent() const { return budgetLeft_ == 0; }

private:
    int fd_;
    long length_ = 0;
    long position_ = 0;
    std::uint64_t budgetLeft_;
};

}  // namespace orvina
