#include "browser/login_extract_window.h"

#include "core/base/gbk.h"
#include "core/base/text_helpers.h"
#include "core/portal/browser_host.h"
#include "core/portal/listing_extraction.h"
#include "core/portal/portal_session.h"
#include "core/portal/portal_urls.h"
#include "core/portal/sign_in_attempt.h"
#include "browser/document_automation.h"
#include "browser/panel_status_bar.h"
#include "browser/placed_widget.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// Tells the window what the sign-in form held at the moment it was sent, before the page
// is left and its boxes can no longer be read: at the form's submit event, at Enter in a
// box, at a click on any button of the form (a page whose button sends the form by
// script, form.submit() or a request of its own, fires no submit event), and as the page
// is left with a password typed (form.submit() called by the page's own script). The sign-in form
// is the one that holds the password box; the account is its last text box before it.
// The script runs in the application world; its messages carry a mark that page scripts
// never see, so a page cannot put words in its mouth.
class SignInFormPage final : public QWebEnginePage
{
public:
    SignInFormPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QVariantMap&)> submitted)
        : QWebEnginePage(profile, parent)
        , m_mark(QUuid::createUuid().toString(QUuid::Id128))
        , m_submitted(std::move(submitted))
    {
        QWebEngineScript hook;
        hook.setName(QStringLiteral("tavrel-sign-in-form"));
        hook.setWorldId(QWebEngineScript::ApplicationWorld);
        hook.setInjectionPoint(QWebEngineScript::DocumentReady);
        hook.setRunsOnSubFrames(false);
        hook.setSourceCode(QStringLiteral(R"JS(
(function () {
  if (window.__tavrelFormHook) return;
  window.__tavrelFormHook = true;
  var known = ['text', 'password', 'file', 'checkbox', 'radio', 'hidden', 'submit', 'reset', 'button', 'image'];
  function typeOf(el) {
    var type = (el.getAttribute('type') || '').toLowerCase();
    return known.indexOf(type) < 0 ? 'text' : type;
  }
  function shown(el) {
    var style = window.getComputedStyle(el);
    return !el.hidden && !(style && (style.display === 'none' || style.visibility === 'hidden'));
  }
  function passwordBox() {
    var inputs = document.getElementsByTagName('input');
    for (var i = 0; i < inputs.length; ++i) {
      if (typeOf(inputs[i]) === 'password' && shown(inputs[i]))
        return inputs[i];
    }
    return null;
  }
  function report() {
    var password = passwordBox();
    if (!password)
      return;
    var inputs = password.form ? password.form.elements : document.getElementsByTagName('input');
    var account = null;
    for (var i = 0; i < inputs.length; ++i) {
      if (inputs[i] === password)
        break;
      if (inputs[i].tagName === 'INPUT' && typeOf(inputs[i]) === 'text' && shown(inputs[i]))
        account = inputs[i];
    }
    if (account)
      console.info('%1' + JSON.stringify({ title: document.title, user: account.value, pass: password.value }));
  }
  document.addEventListener('submit', report, true);
  document.addEventListener('keydown', function (e) { if (e.key === 'Enter') report(); }, true);
  // The page leaves with a password typed: sent by form.submit() or by a request of the
  // page's own that then moves on, with no event and no click of ours to see.
  window.addEventListener('beforeunload', function () {
    var password = passwordBox();
    if (password && password.value)
      report();
  }, true);
  document.addEventListener('click', function (e) {
    var password = passwordBox();
    var target = e.target && e.target.closest
        ? e.target.closest('button, input[type=submit], input[type=button], input[type=image], a') : null;
    if (password && password.form && target && password.form.contains(target))
      report();
  }, true);
})();
)JS")
                               .arg(m_mark));
        scripts().insert(hook);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (!message.startsWith(m_mark))
            return;
        const QJsonObject form = QJsonDocument::fromJson(message.mid(m_mark.size()).toUtf8()).object();
        m_submitted(form.toVariantMap());
    }

private:
    QString m_mark;
    std::function<void(const QVariantMap&)> m_submitted;
};

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y)
{
    auto* button = PlacedWidget<QPushButton>(parent, name, QRect(x, y, 80, 32), caption);
    button->setAutoDefault(false);
    return button;
}

} // namespace

LoginExtractWindow::LoginExtractWindow(LoginWindowServices services, QWidget* parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("登录提取"));
    setWindowTitle(QStringLiteral("登录提取"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
        | Qt::WindowCloseButtonHint);
    setAccessibleName(QStringLiteral("登录提取"));

    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("分组框1"));
    m_group->setAccessibleName(QStringLiteral("分组框1"));
    m_group->setGeometry(24, -6, 746, 49);
    m_loginButton = makeButton(m_group, "按钮我已登录", QStringLiteral("我已登录"), 6, 10);
    m_extractButton = makeButton(m_group, "按钮提取勾选", QStringLiteral("提取勾选"), 129, 10);
    m_saveButton = makeButton(m_group, "按钮保存提取到", QStringLiteral("保存提取"), 253, 10);
    m_openSaleButton = makeButton(m_group, "按钮打开出售", QStringLiteral("打开出售"), 461, 11);
    m_openRentButton = makeButton(m_group, "按钮打开出租", QStringLiteral("打开出租"), 560, 11);
    m_cancelButton = makeButton(m_group, "按钮取消提取", QStringLiteral("取消"), 660, 10);

    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("互联网浏览器1"));
    m_browser->setAccessibleName(QStringLiteral("互联网浏览器1"));
    m_browser->setPage(new SignInFormPage(&m_services.profile, m_browser, [this](const QVariantMap& form) {
        if (form.value(QStringLiteral("title")).toString() == SignInPageTitle && m_signInFilled)
            remember(form.value(QStringLiteral("user")).toString(), form.value(QStringLiteral("pass")).toString());
    }));
    DocumentAutomation::WatchNavigations(m_browser->page());
    m_browser->setGeometry(1, 48, 800, 470);

    m_statusBar = new PanelStatusBar(this, "状态条1", { 50, 260 });
    m_statusBar->setPanelText(0, QStringLiteral("状态栏"));

    connect(m_loginButton, &QPushButton::clicked, this, &LoginExtractWindow::onLoginCheck);
    connect(m_extractButton, &QPushButton::clicked, this, &LoginExtractWindow::onExtract);
    connect(m_saveButton, &QPushButton::clicked, this, &LoginExtractWindow::onSaveExtraction);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginExtractWindow::onCancelExtraction);
    connect(m_openSaleButton, &QPushButton::clicked, this,
        [this] { navigate(LegacySaleListUrl(m_services.host.hosts())); });
    connect(m_openRentButton, &QPushButton::clicked, this,
        [this] { navigate(LegacyRentListUrl(m_services.host.hosts())); });

    // The watcher runs on this thread, where the browser lives; a tick that is still
    // waiting for the page is never entered again by the next one.
    m_watcher = new QTimer(this);
    m_watcher->setInterval(WatcherIntervalMs);
    connect(m_watcher, &QTimer::timeout, this, &LoginExtractWindow::onWatcherTick);
    m_watcher->start();

    move(50, 50);
    resize(ClientSizeOfFrame(808, 562));
}

LoginExtractWindow::~LoginExtractWindow()
{
    m_watcher->stop();
    m_services.automation.ReleaseDocument();
}

QLabel* LoginExtractWindow::statusPanel(int index) const
{
    return m_statusBar->panel(index);
}

void LoginExtractWindow::navigate(const QString& url)
{
    m_browser->load(QUrl(url));
}

void LoginExtractWindow::reject()
{
    // Escape would close the dialog; only the three closing buttons may.
    if (m_closeAllowed)
        QDialog::reject();
}

void LoginExtractWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // After the window is on screen, so the wait for the check happens in view.
        QTimer::singleShot(0, this, &LoginExtractWindow::onFirstShown);
    }
}

void LoginExtractWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The rule counts in the window's outer size, frame included.
    const QSize frame = FrameSizeOfClient(size());
    const int browserWidth = frame.width() - 10;
    m_browser->setGeometry(m_browser->x(), m_browser->y(), browserWidth, frame.height() - 100);
    m_group->move((browserWidth - 750) / 2, m_group->y());
}

void LoginExtractWindow::closeEvent(QCloseEvent* event)
{
    if (m_closeAllowed)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void LoginExtractWindow::onFirstShown()
{
    // The window answers meanwhile; the start page is chosen when the check comes back.
    m_services.host.httpGetText(LegacySaleListUrl(m_services.host.hosts()), this, [this](const QString& checkPage) {
        if (m_closeAllowed)
            return;
        const PortalHosts& hosts = m_services.host.hosts();
        const QString start = m_services.startUrl;
        if (start != PublicStartUrl(hosts))
            navigate(start);
        else if (checkPage.contains(QStringLiteral("请先登录！")))
            navigate(PublicStartUrl(hosts));
        else
            navigate(LegacySaleListUrl(hosts));
        m_startPageChosen = true;
    });
}

void LoginExtractWindow::onWatcherTick()
{
    if (m_tickRunning || m_extracting)
        return;
    m_tickRunning = true;
    QPointer<LoginExtractWindow> self(this);
    DocumentAutomation& page = m_services.automation;
    page.ReleaseDocument();
    page.AttachToBrowserWindow(m_browser);
    const QString title = page.DocumentTitle();
    if (!self || m_closeAllowed)
        return;
    if (title == SignInPageTitle) {
        // The boxes of the form that holds the password box, read with their values.
        // A document that could not be read is filled at a later pass.
        const SignInBoxes boxes = page.ReadSignInBoxes();
        if (!self || m_closeAllowed)
            return;
        const bool read = boxes.account > 0;
        if (read && !m_signInFilled) {
            m_signInFilled = true;
            const QString user = m_services.host.readSetting(RememberedAccountSection, RememberedUserKey);
            const QString pass = m_services.host.readSetting(RememberedAccountSection, RememberedPassKey);
            page.SetInputBoxValue(QString::number(boxes.account), user);
            page.SetInputBoxValue(QString::number(boxes.password), pass);
            m_rememberedUser = user;
            m_rememberedPass = pass;
        } else if (read) {
            remember(boxes.accountValue, boxes.passwordValue);
        }
    }
    ++m_watcherPasses;
    m_tickRunning = false;
}

void LoginExtractWindow::remember(const QString& user, const QString& pass)
{
    // Written whenever the boxes differ from what is on disk, so an idle sign-in page does
    // not rewrite pz.ini twice a second, and a write that the file refused is tried again
    // at the next pass.
    if (user.isEmpty() || !SignInAttempt::PasswordRememberable(pass)
        || (user == m_rememberedUser && pass == m_rememberedPass))
        return;
    if (m_services.host.writeSetting(RememberedAccountSection, RememberedUserKey, user))
        m_rememberedUser = user;
    if (m_services.host.writeSetting(RememberedAccountSection, RememberedPassKey, pass))
        m_rememberedPass = pass;
}

void LoginExtractWindow::onLoginCheck()
{
    m_loginButton->setEnabled(false);
    // The window closed during the wait ("保存提取", "取消") takes the answer with it: it
    // is of no use any more and changes nothing.
    delete m_loginCheck;
    m_loginCheck = new QObject(this);
    m_services.host.confirmSignIn(m_loginCheck, [this](const QString& agentId) {
        QPointer<LoginExtractWindow> self(this);
        m_loginButton->setEnabled(true);
        if (!agentId.isEmpty()) {
            m_services.host.showMessage(QStringLiteral("登录状态 检测正常！"));
            if (self)
                closeWith(QDialog::Accepted);
        } else {
            m_services.host.showMessage(QStringLiteral("程序未检测到登录状态"));
        }
    });
}

void LoginExtractWindow::onExtract()
{
    QPointer<LoginExtractWindow> self(this);
    m_extracting = true;
    m_extractButton->setEnabled(false);
    DocumentAutomation& page = m_services.automation;
    page.AttachToBrowserWindow(m_browser);
    // All boxes in one read: a list page may hold thousands of them.
    const std::optional<QList<InputElement>> checkBoxes = page.ReadCheckBoxes();
    // "取消" or "保存提取" pressed while the page was read: the window's answer is the one
    // it closed with, and this late reading is dropped.
    if (!self || m_closeAllowed)
        return;
    if (checkBoxes) {
        m_collected = ApplyExtraction(m_collected, ExtractionBoxes(*checkBoxes));
    }
    m_statusBar->setPanelText(1, ExtractionStatusText(m_collected));
    m_extractButton->setEnabled(true);
    m_extracting = false;
}

void LoginExtractWindow::onSaveExtraction()
{
    closeWith(QDialog::Accepted);
}

void LoginExtractWindow::onCancelExtraction()
{
    m_collected.clear();
    closeWith(QDialog::Rejected);
}

void LoginExtractWindow::closeWith(int result)
{
    m_closeAllowed = true;
    delete m_loginCheck;
    m_watcher->stop();
    // A page read under way has nothing more to give this window.
    m_services.automation.cancelPendingRead();
    done(result);
}
