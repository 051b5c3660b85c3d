#include "browser/unseen_sign_in.h"

#include "core/portal/portal_urls.h"
#include "browser/login_extract_window.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <functional>

namespace {

// What both scripts need to find the sign-in form: the boxes a person can type into,
// shown ones only, and the first shown password box. The sign-in form is the one that
// holds it: a search box in the site's header or a newsletter box elsewhere is none of
// its business. Defined in the application world, where page scripts cannot reach it.
const QString FormHelpers = QStringLiteral(R"JS(
var tavrelForm = {
  typeOf: function (el) { return (el.getAttribute('type') || '').toLowerCase(); },
  textTypes: { '': 1, text: 1, tel: 1, email: 1, number: 1 },
  shown: function (el) {
    if (el.hidden || el.disabled)
      return false;
    var style = window.getComputedStyle(el);
    return !(style && (style.display === 'none' || style.visibility === 'hidden'));
  },
  passwordBox: function () {
    var all = document.getElementsByTagName('input');
    for (var i = 0; i < all.length; ++i) {
      if (tavrelForm.typeOf(all[i]) === 'password' && tavrelForm.shown(all[i]))
        return all[i];
    }
    return null;
  }
};
)JS");

// What a pass needs of the document, in one script of the application world. Documents
// this object has left (a link followed) or submitted are marked on their window, so a
// read that still reaches one of them after the navigation began is told apart from the
// next document.
const QString PageReadScript = QStringLiteral(R"JS(
(function () {
  var password = tavrelForm.passwordBox();
  var boxes = 0;
  var inputs = password && password.form ? password.form.elements : document.getElementsByTagName('input');
  for (var j = 0; j < inputs.length; ++j) {
    var el = inputs[j];
    var type = tavrelForm.typeOf(el);
    if (el.tagName === 'INPUT' && (type === 'password' || tavrelForm.textTypes.hasOwnProperty(type))
        && tavrelForm.shown(el))
      ++boxes;
  }
  var link = '';
  var anchors = document.getElementsByTagName('a');
  for (var k = 0; k < anchors.length && !link; ++k) {
    var text = anchors[k].textContent || '';
    if (text.indexOf('登录') >= 0 && text.indexOf('退出') < 0 && anchors[k].href
        && anchors[k].href.indexOf('javascript:') !== 0)
      link = anchors[k].href;
  }
  return { title: document.title, boxes: boxes, password: !!password, link: link,
           left: !!window.__tavrelLeft, submitted: !!window.__tavrelSubmitted,
           ready: document.readyState !== 'loading' };
})()
)JS");

// Fills the account and the password into the password box's own form (the account box
// is the last visible text box before the password box in it) as typing would, and
// submits the form as a person does: through its submit button when it has one (the
// page's own handlers run), else the form itself. The two values come as a JSON array.
const QString FillAndSubmitScript = QStringLiteral(R"JS(
(function (values) {
  var password = tavrelForm.passwordBox();
  var form = password ? password.form : null;
  if (!form)
    return 'noform';
  var account = null;
  for (var j = 0; j < form.elements.length; ++j) {
    var el = form.elements[j];
    if (el === password)
      break;
    if (el.tagName === 'INPUT' && tavrelForm.textTypes.hasOwnProperty(tavrelForm.typeOf(el)) && tavrelForm.shown(el))
      account = el;
  }
  if (!account)
    return 'noaccount';
  function typeInto(el, value) {
    el.focus();
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }
  typeInto(account, values[0]);
  typeInto(password, values[1]);
  if (values.length > 2) {
    var code = null;
    var after = false;
    for (var k = 0; k < form.elements.length && !code; ++k) {
      var box = form.elements[k];
      if (box === password) { after = true; continue; }
      if (after && box.tagName === 'INPUT' && tavrelForm.textTypes.hasOwnProperty(tavrelForm.typeOf(box))
          && tavrelForm.shown(box))
        code = box;
    }
    if (!code)
      return 'nocode';
    typeInto(code, values[2]);
  }
  window.__tavrelSubmitted = true;
  var button = form.querySelector('input[type=submit], button[type=submit], button:not([type]), input[type=image]');
  if (button)
    button.click();
  else if (form.requestSubmit)
    form.requestSubmit();
  else
    form.submit();
  return 'sent';
})
)JS");

// The picture of the sign-in form's code, as the page shows it: the image in the form
// drawn into a canvas (the very picture the page loaded, not a second one the portal
// would draw with another code). 'wait' while it loads, 'none' without one.
const QString PictureScript = QStringLiteral(R"JS(
(function () {
  var password = tavrelForm.passwordBox();
  var form = password ? password.form : null;
  var images = form ? form.getElementsByTagName('img') : [];
  if (!images.length)
    return 'none';
  var img = images[0];
  if (!img.complete)
    return 'wait';
  if (!img.naturalWidth)
    return 'none';
  try {
    var canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    canvas.getContext('2d').drawImage(img, 0, 0);
    return canvas.toDataURL('image/png');
  } catch (e) {
    return 'none';
  }
})()
)JS");

// A page nobody sees must not open a box and wait in it: the portal's own alerts
// ("密码错误") are answered at once and told to the sign-in.
class QuietPage final : public QWebEnginePage
{
public:
    QuietPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QString&)> told)
        : QWebEnginePage(profile, parent)
        , m_told(std::move(told))
    { }

protected:
    void javaScriptAlert(const QUrl&, const QString& text) override
    {
        m_told(text);
    }
    bool javaScriptConfirm(const QUrl&, const QString& text) override
    {
        m_told(text);
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString& text, const QString&, QString*) override
    {
        m_told(text);
        return false;
    }

private:
    std::function<void(const QString&)> m_told;
};

QString followScript(const QString& href)
{
    return QStringLiteral("window.__tavrelLeft = true; window.location.href = decodeURIComponent('%1'); true;")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(href)));
}

} // namespace

UnseenSignIn::UnseenSignIn(QWebEngineProfile& profile, const PortalHosts& hosts, const QString& user,
    const QString& password, bool codeAllowed, QObject* parent)
    : QObject(parent)
    , m_user(user)
    , m_password(password)
    , m_codeAllowed(codeAllowed)
{
    // Never shown: the page loads and runs scripts all the same.
    m_view = new QWebEngineView;
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    QPointer<UnseenSignIn> self(this);
    m_view->setPage(new QuietPage(&profile, m_view, [self](const QString& text) {
        // Out of the page's call: failing stops the timer and may end the view.
        QTimer::singleShot(0, self, [self, text] {
            if (self)
                self->pageDialog(text);
        });
    }));
    // A start page that cannot be loaded at all: the portal is not reachable, which is
    // not a refused sign-in.
    connect(m_view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || m_state != State::Working || m_hops > 0)
            return;
        if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain) {
            m_unreachable = true;
            fail(QStringLiteral("无法连接网站"));
        }
    });
    DocumentAutomation::WatchNavigations(m_view->page());
    m_view->page()->setAudioMuted(true);
    m_view->load(QUrl(PublicStartUrl(hosts)));
    m_timer = new QTimer(this);
    m_timer->setInterval(LoginExtractWindow::WatcherIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &UnseenSignIn::tick);
    m_timer->start();
}

UnseenSignIn::~UnseenSignIn()
{
    // The page may still be answering a script: it goes when the event loop gets to it.
    m_view->deleteLater();
}

void UnseenSignIn::fail(const QString& why)
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = why;
    m_timer->stop();
    emit stateChanged();
}

void UnseenSignIn::pageDialog(const QString& text)
{
    const QString shown = text.trimmed();
    fail(shown.isEmpty() ? QStringLiteral("网站弹出了提示框") : QStringLiteral("网站提示：") + shown);
}

void UnseenSignIn::tick()
{
    if (m_reading || m_state == State::Failed || m_state == State::NeedsCode)
        return;
    m_reading = true;
    QPointer<UnseenSignIn> self(this);
    m_view->page()->runJavaScript(
        FormHelpers + PageReadScript, QWebEngineScript::ApplicationWorld, [self](const QVariant& answer) {
            if (!self)
                return;
            // Out of the script's callback: filling the boxes waits for scripts of its own.
            QTimer::singleShot(0, self, [self, answer] {
                self->m_reading = false;
                self->onPageRead(answer);
            });
        });
}

void UnseenSignIn::onPageRead(const QVariant& answer)
{
    const QVariantMap page = answer.toMap();
    if (m_state == State::Failed || page.isEmpty() || page.value(QStringLiteral("left")).toBool()
        || page.value(QStringLiteral("submitted")).toBool() || !page.value(QStringLiteral("ready")).toBool())
        return;
    const bool signInPage = page.value(QStringLiteral("title")).toString() == LoginExtractWindow::SignInPageTitle;
    if (m_state == State::Submitted) {
        // A new document titled as the sign-in page: the portal sent the form back.
        if (signInPage)
            fail(m_codeGiven ? QStringLiteral("网站拒绝了登录（账号、密码或验证码有误）")
                             : QStringLiteral("网站拒绝了记住的账号或密码"));
        return;
    }
    if (!signInPage) {
        const QString link = page.value(QStringLiteral("link")).toString();
        if (link.isEmpty())
            return;
        if (m_hops == MaxHops) {
            fail(QStringLiteral("找不到登录页"));
            return;
        }
        ++m_hops;
        m_view->page()->runJavaScript(followScript(link), QWebEngineScript::ApplicationWorld);
        return;
    }
    if (!page.value(QStringLiteral("password")).toBool()) {
        fail(QStringLiteral("登录页没有密码框"));
        return;
    }
    const int boxes = page.value(QStringLiteral("boxes")).toInt();
    if (boxes > 3 || (boxes == 3 && !m_codeAllowed)) {
        m_codeAsked = boxes == 3;
        fail(QStringLiteral("登录页要求填写账号和密码以外的内容（如验证码）"));
        return;
    }
    if (boxes == 3) {
        askForCode();
        return;
    }
    submit({ m_user, m_password });
}

void UnseenSignIn::askForCode()
{
    m_reading = true;
    QPointer<UnseenSignIn> self(this);
    m_view->page()->runJavaScript(
        FormHelpers + PictureScript, QWebEngineScript::ApplicationWorld, [self](const QVariant& answer) {
            if (!self)
                return;
            self->m_reading = false;
            const QString picture = answer.toString();
            if (self->m_state != State::Working || picture == u"wait")
                return;
            const QString prefix = QStringLiteral("data:image/png;base64,");
            if (!picture.startsWith(prefix)) {
                self->fail(QStringLiteral("登录页要求填写验证码，但找不到验证码图片"));
                return;
            }
            self->m_picture = QByteArray::fromBase64(picture.mid(prefix.size()).toLatin1());
            self->m_state = State::NeedsCode;
            emit self->stateChanged();
        });
}

void UnseenSignIn::giveCode(const QString& code)
{
    if (m_state != State::NeedsCode)
        return;
    m_codeGiven = true;
    m_picture.clear();
    submit({ m_user, m_password, code });
}

void UnseenSignIn::submit(const QStringList& values)
{
    // Filled and sent in one script, without waiting here: the page may be left at once.
    m_state = State::Submitted;
    emit stateChanged();
    QPointer<UnseenSignIn> self(this);
    const QString valueText
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
    m_view->page()->runJavaScript(FormHelpers + FillAndSubmitScript + u'(' + valueText + u')',
        QWebEngineScript::ApplicationWorld, [self](const QVariant& sent) {
            if (!self)
                return;
            const QString how = sent.toString();
            if (how == u"noform")
                self->fail(QStringLiteral("登录页没有可提交的表单"));
            else if (how == u"noaccount")
                self->fail(QStringLiteral("登录页找不到账号框"));
            else if (how == u"nocode")
                self->fail(QStringLiteral("登录页找不到验证码框"));
            else if (how != u"sent")
                self->fail(QStringLiteral("登录页无法填写"));
        });
}
