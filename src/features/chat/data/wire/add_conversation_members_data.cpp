/*
 * Builds the data of an add-members answer from JSON, reading both record lists through one
 * template.
 */
#include "features/chat/data/wire/add_conversation_members_data.h"

#include "features/chat/model/chat_json_readers.h"

namespace tovan {

using namespace chat_json;

namespace {

// Record needs a static fromJson() that takes a JsonObject. Order is kept, and an element that is
// no object, such as the 5 in [5], fails the whole read instead of being skipped.
template <typename Record>
QList<Record> objectList(const JsonObject& json, QLatin1StringView key) {
  QList<Record> records;
  for (const JsonValue& element : strictOptionalList(json, key)) {
    if (!element.isObject()) throwTypeError(key, QLatin1StringView("a list of objects"));
    records.append(Record::fromJson(element.toObject()));
  }
  return records;
}

}  // namespace

AddConversationMembersData AddConversationMembersData::fromJson(const JsonObject& json) {
  AddConversationMembersData data;
  data.resultType = strictString(json, QLatin1StringView("result_type"));
  // A null conversation leaves the field empty while the lists are still read.
  if (const auto conversation = strictOptionalMap(json, QLatin1StringView("conversation"))) {
    data.conversation = ChatConversationListItem::fromJson(*conversation);
  }
  data.invitations = objectList<GroupInvitationResult>(json, QLatin1StringView("invitations"));
  data.itemResults = objectList<GroupMemberResultItem>(json, QLatin1StringView("item_results"));
  return data;
}

}  // namespace tovan
