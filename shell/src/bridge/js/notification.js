// The page's Notification interface, backed by the notification module's commands.
const internals = window.__TESSARYN_INTERNALS__;
let permission = 'default';
// The permission is asked for when a page first looks at it, not as every page starts: most pages
// never do, and the question is a round trip to the shell that each page's process would pay for.
let asked = false;

function permissionFromAnswer(answer) {
  return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
}

function ignoreRefusal() {}

function askForPermission() {
  if (asked) {
    return;
  }
  asked = true;
  internals
    .invoke('plugin:notification|is_permission_granted')
    .then(function (granted) {
      if (granted === null || granted === undefined) {
        permission = 'default';
      } else {
        permission = granted ? 'granted' : 'denied';
      }
    })
    .catch(ignoreRefusal);
}

function Notification(title, options) {
  const notificationOptions = options || {};
  notificationOptions.title = title;
  Object.freeze(notificationOptions);
  internals
    .invoke('plugin:notification|notify', { options: notificationOptions })
    .catch(ignoreRefusal);
}

Notification.requestPermission = function () {
  // Its answer settles the permission: the question above would only race with it.
  asked = true;
  return internals.invoke('plugin:notification|request_permission').then(function (answer) {
    permission = permissionFromAnswer(answer);
    return answer;
  });
};

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: function () {
    askForPermission();
    return permission;
  },
  set: function () {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;
