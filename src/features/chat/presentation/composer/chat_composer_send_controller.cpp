/*
 * Turns the composer's content into a submission, decides what kind of send it is, and carries
 * that send out as a coroutine. A text or image send goes to an installed sender if there is one,
 * otherwise to the repository; a guided answer goes to the repository. Taking the submission
 * empties the composer before anything is sent, so from then on the submission carries the
 * content. Failures on the repository path end in the sendFailed signal, and the returned kind
 * tells what was attempted, not whether it succeeded.
 */
#include "features/chat/presentation/composer/chat_composer_send_controller.h"

#include "core/async/await_guard.h"
#include "core/errors/state_error.h"
#include "core/network/api_exception.h"
#include "features/chat/data/store/chat_attachment_send_service.h"
#include "features/chat/data/store/chat_repository.h"
#include "features/chat/domain/agent_interaction/guided_question_submission.h"
#include "features/chat/domain/composer/mention_text_editing_controller.h"
#include "features/chat/presentation/composer/chat_composer_draft_binding.h"

namespace tovan {
namespace {

// Rethrows the stored exception to choose the text by its type. The pointer must not be null,
// which send() ensures by testing it first. An ApiException or StateError with an empty message
// gives the fallback, as does an exception of an unlisted type.
QString composerSendFailureText(std::exception_ptr error, const QString& fallback) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& e) {
    return e.message().isEmpty() ? fallback : e.message();
  } catch (const StateError& e) {
    return e.message().isEmpty() ? fallback : e.message();
  } catch (const AttachmentSendException& e) {
    return e.message();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

ChatComposerSendKind chatComposerSendKind(const ChatComposerSendTarget& target,
                                          const ChatComposerSubmission& submission) {
  if (target.hasLeftGroup) return ChatComposerSendKind::nothing;
  // Images win over an open question: two images with the text "yes" go out as images captioned
  // "yes", and the question is not answered by that send. Blank text is tested only afterwards, so
  // images need no caption.
  if (!submission.images.isEmpty()) return ChatComposerSendKind::images;
  if (trimWhitespace(submission.text).isEmpty()) return ChatComposerSendKind::nothing;
  if (submission.openQuestion) return ChatComposerSendKind::guidedAnswer;
  return ChatComposerSendKind::text;
}

std::optional<GuidedQuestionSnapshot> activeUnstructuredGuidedQuestion(const QList<DmMessage>& messagesOldestFirst) {
  // Walks backwards because the list is oldest first. A newer question that is structured or can
  // no longer be answered is skipped, not treated as the end, so an older open one can still be
  // found.
  for (auto it = messagesOldestFirst.crbegin(); it != messagesOldestFirst.crend(); ++it) {
    const std::optional<GuidedQuestionSnapshot> question = GuidedQuestionSnapshot::fromMetadata(it->metadata());
    if (!question || !question->questions.isEmpty() || !question->canAnswer()) continue;
    return question;
  }
  return std::nullopt;
}

ChatComposerSendController::ChatComposerSendController(ChatRepository* repository,
                                                       std::shared_ptr<ChatAttachmentSendService> attachments,
                                                       QObject* parent)
    : QObject(parent), m_repository(repository), m_attachments(std::move(attachments)) {}

ChatComposerSendController::~ChatComposerSendController() = default;

ChatComposerSubmission ChatComposerSendController::takeSubmission(MentionTextEditingController& controller,
                                                                  ChatComposerDraftBinding* binding, bool isGroup,
                                                                  QList<LocalAttachmentFile>& pendingImages,
                                                                  std::optional<GuidedQuestionSnapshot> openQuestion) {
  ChatComposerSubmission submission;
  // Text, images and mentions are all copied before the clearing below, which would otherwise wipe
  // them. Outside a group the mentions stay empty.
  submission.text = controller.text();
  submission.images = pendingImages;
  if (isGroup) submission.mentions = controller.filteredMentions();
  submission.openQuestion = std::move(openQuestion);
  if (binding) {
    binding->clearAfterAcceptedSend();
  } else {
    controller.clearMentionTargets();
    controller.clear();
  }
  pendingImages.clear();
  return submission;
}

// Both parameters are taken by value so that they live in the coroutine's frame; the caller's
// objects may be gone by the time an await resumes.
QCoro::Task<ChatComposerSendKind> ChatComposerSendController::send(ChatComposerSendTarget target,
                                                                   ChatComposerSubmission submission) {
  const ChatComposerSendKind kind = chatComposerSendKind(target, submission);
  if (kind == ChatComposerSendKind::nothing) co_return kind;
  if (kind == ChatComposerSendKind::text && m_textSender) {
    // The sender is copied to a local because the member can be replaced, or the controller
    // destroyed, while the await is suspended, and the running callable must outlive that. This
    // branch comes before the repository check, so an installed sender works without a repository.
    const TextSender sender = m_textSender;
    const QString trimmed = trimWhitespace(submission.text);
    const QList<MessageMentionTarget> mentions = submission.mentions;
    co_await sender(target, trimmed, mentions);
    co_return kind;
  }
  if (kind == ChatComposerSendKind::images && m_imageSender) {
    const ImageSender sender = m_imageSender;
    const QString caption = submission.text;
    const QList<LocalAttachmentFile> images = submission.images.mid(0, kMaxImages);
    const QList<MessageMentionTarget> mentions = submission.mentions;
    co_await sender(target, caption, images, mentions);
    co_return kind;
  }
  // After an await below, the controller is reached only through this guard, since it may have
  // been destroyed in the meantime.
  AwaitGuard guard(this);
  // A local QPointer can be tested after an await without touching the controller, and turns null
  // if the repository is destroyed.
  QPointer<ChatRepository> repository = m_repository;
  if (!repository) {
    Q_EMIT sendFailed(QStringLiteral("聊天连接不可用，请稍后重试。"));
    co_return kind;
  }
  const QString text = trimWhitespace(submission.text);
  std::exception_ptr failure;
  QString fallback = QStringLiteral("发送失败，请稍后重试");
  if (kind == ChatComposerSendKind::guidedAnswer) {
    // The guidedAnswer kind is chosen only when openQuestion is set, so the dereference is valid.
    // The reference taken next points into the coroutine's own parameter and stays good across the
    // await.
    const GuidedQuestionSubmission answer = GuidedQuestionSubmission::fromComposerReply(*submission.openQuestion, text);
    const GuidedQuestionSnapshot& question = *submission.openQuestion;
    const ChatCommandSendResult result = co_await repository->answerAgentQuestion(
        answer.answers, answer.content, question.conversationId, question.taskId);
    if (!result.succeeded && guard) {
      Q_EMIT guard->sendFailed(result.failureMessage && !result.failureMessage->isEmpty()
                                   ? *result.failureMessage
                                   : QStringLiteral("回复失败，请稍后重试。"));
    }
    co_return kind;
  }
  try {
    if (kind == ChatComposerSendKind::images) {
      fallback = QStringLiteral("图片发送失败，请稍后重试");
      if (!m_attachments) throw StateError(QStringLiteral("图片发送暂不可用"));
      // The local shared pointer keeps the service alive during the upload, even if
      // setAttachments() swaps the member.
      const std::shared_ptr<ChatAttachmentSendService> attachments = m_attachments;
      // Of 12 images the first 9 are prepared and the other 3 are left out.
      const ChatAttachmentBatchPrepareResult prepared =
          co_await attachments->prepareMany(submission.images.mid(0, kMaxImages));
      // The repository may have gone away during the upload, so it is tested again before use.
      if (!repository) throw StateError(QStringLiteral("聊天连接不可用，请稍后重试。"));
      const QList<MessageAttachmentRef> refs = prepared.attachments();
      // Only an empty result counts as a failure here; whatever refs did come back are sent.
      if (refs.isEmpty()) throw StateError(fallback);
      co_await repository->sendAttachments(refs, text, target.conversationId, submission.mentions);
    } else {
      co_await repository->sendText(target.conversationId, text, submission.mentions);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && guard) Q_EMIT guard->sendFailed(composerSendFailureText(failure, fallback));
  co_return kind;
}

}  // namespace tovan
