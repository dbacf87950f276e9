/*
 * Steps shared by the data set's tests: walking it for its ids, filling a new row, and copying a
 * BLOB out to a file.
 */
#include "tests/dataset/AttachmentDataSetFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "db/DateTime.h"
#include "fileio/WriteAll.h"

namespace datasettest {

std::vector<std::int32_t> walkIds(AttachmentDataSet& set) {
    std::vector<std::int32_t> ids;
    // first() goes back to the start, so the result does not depend on where the set stood;
    // afterwards the set is at eof with its last row current.
    for (set.first(); !set.eof(); set.next()) ids.push_back(set.setAttachmentsID.asInteger());
    return ids;
}

void fillNewRow(AttachmentDataSet& set, const std::filesystem::path& file, const std::string& name) {
    set.setAttachmentsATTACHMENT.loadFromFile(file);
    set.setAttachmentsORIGINAL_FILENAME.setText(name);
    set.setAttachmentsFILE_SIZE.setInteger(static_cast<std::int32_t>(std::filesystem::file_size(file)));
    set.setAttachmentsPACIENT_ID.setInteger(1);
    set.setAttachmentsPREGLED_ID.setInteger(12);
    // Both values carry a part that their column drops: the tests read back the bare date
    // 2005-03-14 here and the bare time 10:15:30 below.
    set.setAttachmentsCREATION_DATE.setDateTime(db::makeDateTime(2005, 3, 14, 23, 59, 59));
    set.setAttachmentsCREATION_TIME.setDateTime(db::makeDateTime(2005, 3, 14, 10, 15, 30));
    set.setAttachmentsDESCRIPTION.setText("");
}

dataset::BlobField::Copy copyInto(const dataset::BlobField& blob, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    const auto copy =
        blob.copyTo([fd](const char* data, std::size_t size) { fileio::writeAll(fd, data, size); });
    ::close(fd);
    return copy;
}

}  // namespace datasettest
