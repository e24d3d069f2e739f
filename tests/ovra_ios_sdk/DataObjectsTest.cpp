/*
 * Tests the DataObject, Document and Attachment models: which builder inputs stop the process, how
 * bytes and content type reach the core object, and that getters read the core object at each call
 * instead of a copy taken at build time. Attachment is a DataObject, and both views of one
 * attachment expose the same core object. Document keeps the core's default content type, while a
 * DataObject with no content type passes empty text. DataObject::Link is checked as a plain
 * copyable struct.
 */
#include <gtest/gtest.h>

#include "ModelTesting.hpp"
#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Document.hpp"
#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra::testing {
namespace {

namespace core = ovra_mobile_kmp;

// The Document case that calls withData twice shows a later call replaces earlier bytes and an
// empty buffer counts as none. Making a Document straight from empty Data goes through its own
// check, with a different message.
INSTANTIATE_TEST_SUITE_P(
    DataObjects, PreconditionStop,
    ::testing::Values(
        StopCase{"DataObjectWithContentTypeButNoData",
                 [] { DataObject::Builder().withContentType("image/jpeg").build(); }, "data required"},
        StopCase{"DocumentWithoutBytes", [] { Document::Builder().build(); }, "document required"},
        StopCase{"DocumentWithBytesReplacedByNone",
                 [] { Document::Builder().withData({1}).withData({}).build(); }, "document required"},
        StopCase{"DocumentConstructedFromNoBytes", [] { ModelAccess::make<Document>(Data{}); },
                 "document is required"},
        StopCase{"AttachmentWithDataButNoName", [] { Attachment::Builder().withData({1}).build(); },
                 "data, name required"},
        StopCase{"AttachmentWithNameButNoData",
                 [] { Attachment::Builder().withName("a.txt").withContentType("text/plain").build(); },
                 "data, name required"},
        StopCase{"AttachmentWithNothing", [] { Attachment::Builder().build(); }, "data, name required"}),
    stopCaseName);

TEST(DataObject, HoldsItsDataAndContentTypeInTheCoreObject) {
  // The bytes straddle 0x7F and 0x80, so values above 127 must survive the trip to the core byte
  // array and back through toNSData.
  const Data bytes{0x00, 0x7F, 0x80, 0xFF};
  auto object = DataObject::Builder().withContentType("image/jpeg").withData(bytes).build();
  EXPECT_EQ(object->content(), bytes);
  EXPECT_EQ(object->contentType(), "image/jpeg");
  auto coreObject = ModelAccess::coreObject(*object);
  EXPECT_EQ(coreObject->contentType(), "image/jpeg");
  EXPECT_EQ(coreObject->content()->toNSData(), bytes);
}

// An unset content type is not left absent: it reaches the core as an empty string.
TEST(DataObject, AnUnsetContentTypeReachesTheCoreAsEmptyText) {
  auto object = DataObject::Builder().withData({42}).build();
  EXPECT_EQ(ModelAccess::coreObject(*object)->contentType(), "");
  EXPECT_EQ(object->contentType(), "");
}

TEST(DataObject, GettersReadTheCoreObjectAtEveryCall) {
  auto object = DataObject::Builder().withData({1, 2}).withContentType("a/b").build();
  auto coreObject = ModelAccess::coreObject(*object);
  // Changing the core after building shows the getters keep no cached copy of data or content
  // type.
  coreObject->setData(toCoreByteArray(Data{7, 8, 9}));
  coreObject->setContentType("c/d");
  EXPECT_EQ(object->content(), (Data{7, 8, 9}));
  EXPECT_EQ(object->contentType(), "c/d");
}

TEST(Document, KeepsTheCoresDefaultContentType) {
  // The Document builder takes no content type, so the core's own default stays, unlike DataObject
  // where unset means empty.
  auto document = Document::Builder().withData({5, 6}).build();
  EXPECT_EQ(document->content(), (Data{5, 6}));
  EXPECT_EQ(document->contentType(), core::DataObject::defaultContentType);
}

TEST(Attachment, ReadsEverythingFromOneCoreAttachment) {
  auto attachment = Attachment::Builder().withName(" ").withData({3}).build();  // whitespace is a name
  EXPECT_EQ(attachment->name(), " ");
  EXPECT_EQ(attachment->content(), (Data{3}));
  EXPECT_EQ(attachment->contentType(), "");

  auto asAttachment = ModelAccess::coreObject(*attachment);
  // The cast selects the DataObject overload of coreObject, which must return the same core object
  // as the Attachment overload, upcast.
  auto asDataObject = ModelAccess::coreObject(static_cast<const DataObject&>(*attachment));
  EXPECT_EQ(asDataObject, std::static_pointer_cast<core::DataObject>(asAttachment));
  EXPECT_EQ(asAttachment->name(), " ");

  // A change made on the core attachment is seen at once through the model.
  asAttachment->setContentType("text/plain");
  EXPECT_EQ(attachment->contentType(), "text/plain");
}

TEST(Attachment, PassesDataContentTypeAndNameToTheCore) {
  auto attachment =
      Attachment::Builder().withContentType("text/plain").withName("note.txt").withData({'h', 'i'}).build();
  auto coreAttachment = ModelAccess::coreObject(*attachment);
  EXPECT_EQ(coreAttachment->name(), "note.txt");
  EXPECT_EQ(coreAttachment->contentType(), "text/plain");
  EXPECT_EQ(coreAttachment->content()->toNSData(), (Data{'h', 'i'}));
}

TEST(DataObjectLink, IsAPlainValue) {
  // The three fields are link, expires and key, in that order.
  DataObject::Link link{"https://uploads/1", 1700000000000, "a2V5"};
  // Changing the copy must leave the original untouched, which holds for a plain value with no
  // shared state.
  DataObject::Link copy = link;
  copy.expires = 0;
  copy.key = "other";
  EXPECT_EQ(link.expires, 1700000000000);
  EXPECT_EQ(link.key, "a2V5");
  EXPECT_EQ(copy.link, "https://uploads/1");
}

}  // namespace
}  // namespace ovra::testing
