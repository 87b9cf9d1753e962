#include "host/tags/tag_stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/exact_read.h"

namespace orvina {
namespace {

// Every read is charged at least this much, so that a parser walking
// millions of tiny chunk headers also runs out of budget.
constexpr std::uint64_t minimumReadCharge = 64;

}  // namespace

BudgetedTagStream::BudgetedTagStream(int fd, std::uint64_t readBudget) : fd_(fd), budgetLeft_(readBudget) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        length_ = static_cast<long>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), LONG_MAX));
}

TagLib::FileName BudgetedTagStream::name() const { return ""; }

TagLib::ByteVector BudgetedTagStream::readBlock(unsigned long length) {
    if (length == 0 || position_ >= length_ || budgetLeft_ == 0) return {};
    std::uint64_t wanted = std::min<std::uint64_t>({length, static_cast<std::uint64_t>(length_ - position_),
                                                    budgetLeft_, static_cast<std::uint64_t>(UINT_MAX)});
    budgetLeft_ -= std::min(budgetLeft_, std::max(wanted, minimumReadCharge));

    TagLib::ByteVector buffer(static_cast<unsigned int>(wanted), '\0');
    std::size_t filled = readAt(fd_, static_cast<std::uint64_t>(position_), buffer.data(), wanted);
    buffer.resize(static_cast<unsigned int>(filled));
    position_ += static_cast<long>(filled);
    return buffer;
}

// The stream is for reading tags only; TagLib never writes unless asked to save.
void BudgetedTagStream::writeBlock(const TagLib::ByteVector&) {}
void BudgetedTagStream::insert(const TagLib::ByteVector&, unsigned long, unsigned long) {}
void BudgetedTagStream::removeBlock(unsigned long, unsigned long) {}
void BudgetedTagStream::truncate(long) {}
bool BudgetedTagStream::readOnly() const { return true; }
bool BudgetedTagStream::isOpen() const { return fd_ >= 0; }

void BudgetedTagStream::seek(long offset, Position position) {
    long base = 0;
    if (position == Current) base = position_;
    else if (position == End) base = length_;
    // Offsets come from tag data: refuse what would overflow or point before
    // the start, as a failed fseek would, and leave the position where it was.
    long target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return;
    position_ = target;
}

long BudgetedTagStream::tell() const { return position_; }
long BudgetedTagStream::length() { return length_; }

}  // namespace orvina
