'use strict';
// The page of tavrel-headless. Every change carries the session's token in a header;
// the session itself is an HttpOnly cookie that scripts never see.
(function () {
  var token = '';
  var lastLine = 0;
  var editing = null; // the plan's name as loaded, or null for a new one
  var picked = [];
  var pickerPage = 1;
  var $ = function (id) { return document.getElementById(id); };

  function api(method, path, body) {
    var options = { method: method, credentials: 'same-origin', headers: {} };
    if (method !== 'GET') {
      options.headers['Content-Type'] = 'application/json';
      options.headers['X-Tavrel-Token'] = token;
      options.body = JSON.stringify(body || {});
    }
    // The browser's own words for a failed call are English: the page says its own.
    return fetch(path, options).catch(function () {
      connectionLost();
      throw new Error(OFFLINE);
    }).then(function (response) {
      return response.json().catch(function () { return {}; }).then(function (json) {
        if (response.status === 401 && path !== '/api/login') sessionGone();
        if (response.status >= 500 && !json.error) connectionLost();
        if (!response.ok) throw new Error(json.error || ('程序回答错误（' + response.status + '）'));
        connectionBack();
        return json;
      });
    });
  }

  // The program went away (killed, restarted, the box off): the page says so, greys what
  // it shows, and keeps asking; when the program answers again it comes back by itself.
  var OFFLINE = '与程序的连接已断开，正在重试…';
  var offline = false;
  function connectionLost() {
    if (offline) return;
    offline = true;
    $('offline').hidden = false;
    document.body.classList.add('offline');
  }
  function connectionBack() {
    if (!offline) return;
    offline = false;
    $('offline').hidden = true;
    document.body.classList.remove('offline');
  }
  // A program started again knows the page's session no more: without a web password it
  // gives a new one at once, with one the password form is shown.
  var reopening = false;
  function sessionGone() {
    if (reopening) return;
    reopening = true;
    fetch('/api/session', { credentials: 'same-origin' }).then(function (response) {
      return response.json();
    }).then(function (session) {
      reopening = false;
      connectionBack();
      if (session.signedIn) {
        token = session.token;
        lastLine = 0;
        $('log').textContent = '';
        refreshState();
        readLog();
        return;
      }
      showLogin();
    }).catch(function () { reopening = false; connectionLost(); });
  }

  function say(id, text, ok) {
    var el = $(id);
    el.textContent = text || '';
    el.classList.toggle('ok', !!ok);
  }

  function showLogin() {
    $('app').hidden = true;
    $('login-page').hidden = false;
    $('web-password').focus();
  }

  function begin() {
    api('GET', '/api/session').then(function (session) {
      if (!session.signedIn) { showLogin(); return; }
      token = session.token;
      $('login-page').hidden = true;
      $('app').hidden = false;
      $('logout').hidden = !session.passwordSet;
      refreshState();
      readLog();
      drawHistory();
    }).catch(function (e) { say('web-login-message', e.message); showLogin(); });
  }

  $('web-login').addEventListener('submit', function (event) {
    event.preventDefault();
    api('POST', '/api/login', { password: $('web-password').value }).then(function () {
      $('web-password').value = '';
      say('web-login-message', '');
      begin();
    }).catch(function (e) { say('web-login-message', e.message); });
  });
  $('logout').addEventListener('click', function () {
    api('POST', '/api/logout').then(showLogin);
  });

  // --- State --------------------------------------------------------------------------
  function cell(text, className) {
    var td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function showPlans(plans) {
    plansNow = plans.length;
    var body = $('plan-rows');
    var rows = document.createDocumentFragment();
    plans.forEach(function (plan) {
      var tr = document.createElement('tr');
      tr.appendChild(cell(plan.name));
      tr.appendChild(cell(plan.kind + ' · ' + plan.mode));
      tr.appendChild(cell(plan.perDay, 'num'));
      tr.appendChild(cell(String(plan.today), 'num'));
      var actions = cell('', 'actions');
      var edit = document.createElement('button');
      edit.textContent = '修改';
      edit.className = 'small';
      edit.addEventListener('click', function () { openEditor(plan.name); });
      var remove = document.createElement('button');
      remove.textContent = '删除';
      remove.className = 'small';
      remove.addEventListener('click', function () { deletePlan(plan.name); });
      actions.appendChild(edit);
      actions.appendChild(document.createTextNode(' '));
      actions.appendChild(remove);
      tr.appendChild(actions);
      rows.appendChild(tr);
    });
    body.replaceChildren(rows);
    $('no-plans').hidden = plans.length > 0;
  }

  // The list is read again only when the plans or their counts changed.
  var plansVersion = '';
  function readPlans(version) {
    api('GET', '/api/plans').then(function (answer) {
      plansVersion = version;
      showPlans(answer.plans);
    }).catch(function () {});
  }

  var signInPhase = '';
  var signInOpened = false;
  $('sign-in-again').addEventListener('click', function () {
    signInOpened = true;
    $('signed-in').hidden = true;
    $('sign-in-open').hidden = false;
    $('portal-user').focus();
  });
  // The night's picture code: asked at the top of the page while the request stands.
  var codeRequestActive = false;
  var nightPicture = '';
  var pictureAsked = false;
  function showCodeRequest(request, status) {
    var active = !!(request && request.active);
    var card = $('code-request');
    if (active && card.hidden) { $('night-message').textContent = ''; }
    card.hidden = !active;
    codeRequestActive = active;
    if (!active) { nightPicture = ''; pictureAsked = false; return; }
    // No picture on its way (a wrong code, one nobody read in time): this page asks for a
    // new one, once, as a person would press "换一张".
    var busy = ['working', 'needsCode', 'checking'].indexOf(status.phase) >= 0;
    if (!busy && !pictureAsked) { pictureAsked = true; newPicture({}, true); }
    if (busy) pictureAsked = false;
    var asking = status.phase === 'needsCode' && !!status.picture;
    $('night-picture').hidden = !asking;
    $('night-wait').hidden = asking;
    $('night-wait').textContent = status.phase === 'checking' ? '正在登录…' : '正在打开登录页…';
    $('night-submit').disabled = !asking;
    if (asking && status.picture !== nightPicture) {
      nightPicture = status.picture;
      $('night-picture').src = status.picture;
      $('night-code').value = '';
    }
    if (request.lastFailure) say('night-message', request.lastFailure + '，请看新图片再输入');
  }
  $('night-code-form').addEventListener('submit', function (event) {
    event.preventDefault();
    say('night-message', '');
    api('POST', '/api/sign-in/code', { code: $('night-code').value }).then(refreshState)
      .catch(function (e) { say('night-message', e.message); });
  });
  function newPicture(body, keepMessage) {
    if (!keepMessage) say('night-message', '');
    nightPicture = '';
    $('night-picture').hidden = true;
    $('night-wait').hidden = false;
    return api('POST', '/api/sign-in/picture', body).then(refreshState)
      .catch(function (e) { say('night-message', e.message); });
  }
  $('night-new-picture').addEventListener('click', function () { newPicture({}); });
  $('night-password-form').addEventListener('submit', function (event) {
    event.preventDefault();
    newPicture({ password: $('night-password').value }).then(function () { $('night-password').value = ''; });
  });

  function showSignIn(status) {
    var phase = status.phase;
    $('code-form').hidden = phase !== 'needsCode' || codeRequestActive;
    $('sign-in-button').disabled = phase === 'working' || phase === 'checking' || phase === 'needsCode';
    if (phase === 'needsCode' && signInPhase !== 'needsCode') {
      $('code-picture').src = status.picture;
      $('code').value = '';
      $('code').focus();
    }
    if (phase !== 'idle') say('sign-in-message', status.message, phase === 'done');
    if (phase === 'done' && signInPhase !== 'done') signInOpened = false;
    signInPhase = phase;
  }

  function refreshState() {
    return api('GET', '/api/state').then(function (state) {
      var badge = $('state');
      badge.textContent = state.stateText;
      badge.classList.toggle('running', state.running);
      badge.classList.toggle('signed-out', !state.agentId && !state.running);
      $('agent-id').textContent = state.agentId || '—';
      signedInNow = !!state.agentId;
      // Signed in, the sign-in card folds to one line; "重新登录" opens it again.
      showCodeRequest(state.codeRequest, state.signIn);
      var folded = !!state.agentId && !signInOpened
        && (codeRequestActive || ['working', 'needsCode', 'checking'].indexOf(state.signIn.phase) < 0);
      $('signed-in').hidden = !folded;
      $('sign-in-open').hidden = folded;
      // A sign-in the portal ended and the night's code still asked: not signed in.
      $('signed-in-text').textContent = codeRequestActive ? '登录已失效 · 请在上方输入验证码' : '已登录 · ' + state.agentId;
      $('today-total').textContent = state.todayTotal;
      // The next node matters only while a run goes on; tomorrow's says so.
      $('next-node-fact').hidden = !state.running;
      $('next-node').textContent = state.nextNode ? (state.nextNodeTomorrow ? '明天 ' : '') + state.nextNode : '—';
      $('status-line').textContent = state.countsUnsaved ? '计数无法写入数据库'
        : (state.lastPass ? '当前时间 ' + state.lastPass : '');
      showToday(state.todayTotal);
      $('start').disabled = state.running;
      $('stop').disabled = !state.running;
      $('auto-sign-in').checked = state.autoSignIn;
      $('auto-sign-in').disabled = !state.accountRemembered && !state.autoSignIn;
      if (document.activeElement !== $('robot-url') && !$('robot-url').dataset.touched) {
        $('robot-url').value = state.robotUrl;
        $('summary-time').value = state.summaryTime;
        $('robot-secret').placeholder = state.robotHasSecret ? '已设置（不显示）' : '';
      }
      if (state.plansVersion !== plansVersion) readPlans(state.plansVersion);
      showSignIn(state.signIn);
      if (state.lastLine > lastLine) readLog();
    }).catch(function () {});
  }

  var logReading = false;
  function readLog() {
    // One read at a time: two would both append the same lines.
    if (logReading) return;
    logReading = true;
    api('GET', '/api/log?after=' + lastLine).then(function (answer) {
      logReading = false;
      if (!answer.lines.length) return;
      var log = $('log');
      var atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
      var text = answer.lines.map(function (line) { return line.text; }).join('\n');
      log.textContent += (log.textContent ? '\n' : '') + text;
      // Keeps the newest lines: a page open for days does not grow without end.
      if (log.textContent.length > 200000) log.textContent = log.textContent.slice(-150000);
      lastLine = answer.lines[answer.lines.length - 1].n;
      if (atEnd) log.scrollTop = log.scrollHeight;
    }).catch(function () { logReading = false; });
  }

  // --- Run, sign-in, settings -----------------------------------------------------------
  function run(action) {
    api('POST', '/api/run', { action: action }).then(refreshState)
      .catch(function (e) { say('run-message', e.message); });
  }
  // As on the desktop, a run may start without a sign-in or a plan, but the page asks first.
  var signedInNow = false;
  var plansNow = 0;
  $('start').addEventListener('click', function () {
    say('run-message', '');
    var doubt = !signedInNow ? '还没有登录网站，刷新不会成功。仍然开始？'
      : (!plansNow ? '还没有刷新方案。仍然开始？' : '');
    if (!doubt) { run('start'); return; }
    $('start-text').textContent = doubt;
    $('start-question').hidden = false;
  });
  $('start-anyway').addEventListener('click', function () { $('start-question').hidden = true; run('start'); });
  $('start-not').addEventListener('click', function () { $('start-question').hidden = true; });
  $('stop').addEventListener('click', function () { run('stop'); });

  $('sign-in-form').addEventListener('submit', function (event) {
    event.preventDefault();
    api('POST', '/api/sign-in', { user: $('portal-user').value, password: $('portal-password').value })
      .then(function (status) { $('portal-password').value = ''; showSignIn(status); })
      .catch(function (e) { say('sign-in-message', e.message); });
  });
  $('code-form').addEventListener('submit', function (event) {
    event.preventDefault();
    api('POST', '/api/sign-in/code', { code: $('code').value }).then(showSignIn)
      .catch(function (e) { say('sign-in-message', e.message); });
  });
  $('auto-sign-in').addEventListener('change', function () {
    api('POST', '/api/auto-sign-in', { on: $('auto-sign-in').checked }).then(refreshState)
      .catch(function (e) { say('sign-in-message', e.message); refreshState(); });
  });

  function robotFields(withSummary) {
    var fields = { url: $('robot-url').value };
    // An empty box keeps the key already set: it is never shown again.
    if ($('robot-secret').value) fields.secret = $('robot-secret').value;
    if (withSummary) fields.summaryTime = $('summary-time').value;
    return fields;
  }
  $('robot-url').addEventListener('input', function () { $('robot-url').dataset.touched = '1'; });
  $('robot-test').addEventListener('click', function () {
    say('robot-message', '正在发送…', true);
    api('POST', '/api/robot/test', robotFields(false))
      .then(function (answer) { say('robot-message', answer.text, answer.ok); })
      .catch(function (e) { say('robot-message', e.message); });
  });
  $('robot-form').addEventListener('submit', function (event) {
    event.preventDefault();
    api('POST', '/api/robot', robotFields(true)).then(function () {
      $('robot-secret').value = '';
      delete $('robot-url').dataset.touched;
      say('robot-message', '设置已保存', true);
      refreshState();
    }).catch(function (e) { say('robot-message', e.message); });
  });

  // --- Plan editor ------------------------------------------------------------------------
  function digitsOnly(event) {
    // As the desktop's boxes: digits and "-" only, whatever is typed or pasted.
    var box = event.target;
    var kept = box.value.replace(/[^0-9-]/g, '');
    if (kept !== box.value) box.value = kept;
  }
  ['start-hour', 'start-minute', 'end-hour', 'end-minute', 'interval', 'per-node', 'filter'].forEach(function (id) {
    $(id).addEventListener('input', digitsOnly);
  });
  var calculatorBoxes = [['start-hour', 'startHour'], ['start-minute', 'startMinute'], ['end-hour', 'endHour'],
    ['end-minute', 'endMinute'], ['per-node', 'perNode']];
  calculatorBoxes.forEach(function (pair) {
    $(pair[0]).addEventListener('change', function () {
      var boxes = {};
      calculatorBoxes.forEach(function (p) { boxes[p[1]] = $(p[0]).value; });
      api('POST', '/api/calculator', boxes).catch(function (e) { say('editor-message', e.message); });
    });
  });
  $('mode-fixed').addEventListener('change', function () { $('per-node').disabled = true; });
  $('mode-rotate').addEventListener('change', function () { $('per-node').disabled = false; });

  function mode() { return $('mode-fixed').checked ? 1 : ($('mode-rotate').checked ? 2 : 0); }

  // The editor and the picker are screens: each is an entry of the browser's history, so
  // Back closes the one on top instead of leaving the page.
  function openScreen(id) {
    if (!$(id).hidden) return;
    $(id).hidden = false;
    history.pushState({ screen: id }, '');
  }
  function closeScreen(id) {
    if ($(id).hidden) return;
    $(id).hidden = true;
    if (history.state && history.state.screen === id) history.back();
  }
  window.addEventListener('popstate', function (event) {
    var screen = event.state && event.state.screen;
    if (screen !== 'picker') $('picker').hidden = true;
    if (screen !== 'picker' && screen !== 'editor') $('editor').hidden = true;
  });

  function openEditor(name) {
    editing = name;
    say('editor-message', '');
    $('hint').textContent = '提示栏';
    var fill = function (plan) {
      $('plan-name').value = plan.name || '';
      $('plan-ids').value = plan.ids || '';
      $('plan-times').value = plan.times || '';
      $('kind-sale').checked = plan.sale !== false;
      $('kind-rent').checked = plan.sale === false;
      $('mode-fixed').checked = plan.mode === 1;
      $('mode-rotate').checked = plan.mode === 2 || plan.mode === undefined;
      $('per-node').disabled = plan.mode === 1;
      openScreen('editor');
      $('editor').scrollIntoView({ block: 'start' });
      $('plan-name').focus();
    };
    // The calculator's boxes (每次刷新 among them) open with what they last held, here or
    // on the desktop.
    api('GET', '/api/calculator').then(function (boxes) {
      calculatorBoxes.forEach(function (pair) { $(pair[0]).value = boxes[pair[1]] || ''; });
    }).catch(function () {});
    if (name === null) { fill({}); return; }
    api('GET', '/api/plans/' + encodeURIComponent(name)).then(fill)
      .catch(function (e) { say('editor-message', e.message); });
  }
  $('new-plan').addEventListener('click', function () { openEditor(null); });
  $('close-editor').addEventListener('click', function () { closeScreen('picker'); closeScreen('editor'); });

  function planFields(tidy) {
    var fields = { name: $('plan-name').value, ids: $('plan-ids').value, times: $('plan-times').value,
      perNode: $('per-node').value, mode: mode(), sale: $('kind-sale').checked };
    if (tidy) fields.tidy = tidy;
    return fields;
  }
  // The editor's tidy question, with its three ways on: tidy and save, save as typed, or
  // back to the box.
  function askTidy(question) {
    $('tidy-text').textContent = question;
    $('tidy-question').hidden = false;
    $('tidy-question').scrollIntoView({ block: 'center' });
    $('tidy-yes').focus();
  }
  function answerTidy(answer) {
    $('tidy-question').hidden = true;
    if (answer) save(answer); else $('plan-ids').focus();
  }
  $('tidy-yes').addEventListener('click', function () { answerTidy('yes'); });
  $('tidy-no').addEventListener('click', function () { answerTidy('no'); });
  $('tidy-back').addEventListener('click', function () { answerTidy(''); });

  function save(tidy) {
    $('save').disabled = true;
    api('POST', '/api/plans', planFields(tidy)).then(function (answer) {
      $('save').disabled = false;
      if (answer.ask) { askTidy(answer.ask); return; }
      if (answer.tidiedIds) $('plan-ids').value = answer.tidiedIds;
      say('editor-message', answer.message, true);
      editing = $('plan-name').value.trim();
      plansVersion = '';
      refreshState();
    }).catch(function (e) { $('save').disabled = false; say('editor-message', e.message); });
  }
  $('plan-form').addEventListener('submit', function (event) { event.preventDefault(); save(''); });

  $('generate').addEventListener('click', function () {
    api('POST', '/api/time-nodes', { startHour: $('start-hour').value, startMinute: $('start-minute').value,
      endHour: $('end-hour').value, endMinute: $('end-minute').value, interval: $('interval').value,
      filter: $('filter').value }).then(function (answer) {
      $('plan-times').value = answer.nodes;
      say('editor-message', '');
    }).catch(function (e) { say('editor-message', e.message); });
  });
  $('count').addEventListener('click', function () {
    api('POST', '/api/planned-count', { times: $('plan-times').value, ids: $('plan-ids').value,
      perNode: $('per-node').value, mode: mode() }).then(function (answer) {
      $('hint').textContent = answer.text;
    }).catch(function (e) { say('editor-message', e.message); });
  });

  function deletePlan(name) {
    if (!window.confirm('删除方案“' + name + '”？')) return;
    api('POST', '/api/delete-plan', { name: name }).then(function () { plansVersion = ''; refreshState(); })
      .catch(function (e) { say('run-message', e.message); });
  }

  // --- Listing picker -------------------------------------------------------------------------
  function showPicked() { $('picked-count').textContent = '本次累积选择 ' + picked.length + ' 条'; }

  function loadListings(page) {
    pickerPage = page;
    say('picker-message', '正在读取房源列表…', true);
    // The rows shown stay until the next page's are there: the picker keeps its place.
    $('pages').querySelectorAll('button').forEach(function (button) { button.disabled = true; });
    var kind = $('kind-sale').checked ? 'cs' : 'cz';
    api('POST', '/api/listings', { kind: kind, page: page }).then(function (answer) {
      say('picker-message', answer.rows.length ? '' : '这一页没有房源');
      var rows = document.createDocumentFragment();
      answer.rows.forEach(function (row) {
        var tr = document.createElement('tr');
        var td = document.createElement('td');
        var label = document.createElement('label');
        label.className = 'check';
        var box = document.createElement('input');
        box.type = 'checkbox';
        box.value = row.id;
        box.checked = picked.indexOf(row.id) >= 0;
        box.addEventListener('change', function () {
          var at = picked.indexOf(row.id);
          if (box.checked && at < 0) picked.push(row.id);
          if (!box.checked && at >= 0) picked.splice(at, 1);
          showPicked();
        });
        label.appendChild(box);
        label.appendChild(document.createTextNode(' ' + row.text));
        td.appendChild(label);
        tr.appendChild(td);
        rows.appendChild(tr);
      });
      $('listing-rows').replaceChildren(rows);
      $('pages').replaceChildren();
      if (page > 1 || $('picker').getBoundingClientRect().top < 0) $('picker').scrollIntoView({ block: 'start' });
      var pages = answer.pages.indexOf(page) >= 0 ? answer.pages : answer.pages.concat([page]).sort(function (a, b) { return a - b; });
      pages.forEach(function (number) {
        var button = document.createElement('button');
        button.textContent = String(number);
        button.className = 'small';
        button.disabled = number === page;
        button.addEventListener('click', function () { loadListings(number); });
        $('pages').appendChild(button);
      });
    }).catch(function (e) { say('picker-message', e.message); });
  }
  $('pick').addEventListener('click', function () {
    picked = [];
    showPicked();
    $('listing-rows').replaceChildren();
    $('pages').replaceChildren();
    openScreen('picker');
    $('picker').scrollIntoView({ block: 'start' });
    loadListings(1);
  });
  $('picker-done').addEventListener('click', function () {
    // Each ID once, in first-seen order, as the desktop editor merges what was picked.
    var ids = $('plan-ids').value.split(/[,，、\s]+/).filter(function (id) { return id; });
    picked.forEach(function (id) { if (ids.indexOf(id) < 0) ids.push(id); });
    $('plan-ids').value = ids.join(',');
    closeScreen('picker');
    $('editor').scrollIntoView({ block: 'start' });
  });
  $('picker-cancel').addEventListener('click', function () { closeScreen('picker'); });

  // --- 刷新统计 --------------------------------------------------------------------------------
  function svg(name, attributes) {
    var el = document.createElementNS('http://www.w3.org/2000/svg', name);
    Object.keys(attributes).forEach(function (key) { el.setAttribute(key, attributes[key]); });
    return el;
  }
  // The chart's today is 今日发布 as the state tells it at every poll.
  var historyDays = null;
  function showToday(total) {
    if (!historyDays || !historyDays.length || historyDays[historyDays.length - 1].total === total) return;
    historyDays[historyDays.length - 1].total = total;
    drawChart(historyDays);
  }
  function drawHistory() {
    api('GET', '/api/history').then(function (answer) {
      historyDays = answer.days;
      var today = Number($('today-total').textContent);
      if (!isNaN(today) && historyDays.length) historyDays[historyDays.length - 1].total = today;
      drawChart(historyDays);
    }).catch(function () {});
  }
  function drawChart(days) {
    {
      var most = Math.max.apply(null, days.map(function (d) { return d.total; }).concat([1]));
      // Narrow, so that its labels stay legible on a phone's screen.
      var width = 400, height = 200, bottom = 30, left = 40, step = (width - left) / days.length;
      var chart = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, role: 'presentation' });
      chart.appendChild(svg('line', { x1: left, y1: height - bottom, x2: width, y2: height - bottom, 'class': 'axis' }));
      var top = svg('text', { x: 0, y: 16 });
      top.textContent = String(most);
      chart.appendChild(top);
      days.forEach(function (day, i) {
        var h = (height - bottom - 14) * day.total / most;
        var bar = svg('rect', { x: left + i * step + 1, y: height - bottom - h, width: Math.max(1, step - 2), height: h, 'class': 'bar' });
        var title = svg('title', {});
        title.textContent = day.day + '：' + day.total;
        bar.appendChild(title);
        chart.appendChild(bar);
        if (i % 5 === 4 || i === days.length - 1) {
          var label = svg('text', { x: left + i * step, y: height - 6 });
          label.textContent = day.day.slice(5);
          chart.appendChild(label);
        }
      });
      // Today's number written out beside its bar.
      var last = days[days.length - 1];
      var todayLabel = svg('text', { x: width - 4, y: 16, 'text-anchor': 'end', 'class': 'today' });
      todayLabel.textContent = '今天 ' + last.total;
      chart.appendChild(todayLabel);
      $('chart').replaceChildren(chart);
    }
  }

  // While the page is hidden (a phone's other app) it asks seldom.
  var ticks = 0;
  setInterval(function () {
    if ($('app').hidden) return;
    ++ticks;
    if (document.hidden && ticks % 10) return;
    refreshState();
    if (ticks % 30 === 0) drawHistory();
  }, 1500);
  document.addEventListener('visibilitychange', function () { if (!document.hidden && !$('app').hidden) refreshState(); });
  begin();
})();
