// The page's Notification interface, backed by the notification module's commands.
const internals = window.__TESSARYN_INTERNALS__;
let permission = 'default';

function permissionFromAnswer(answer) {
  return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
}

function ignoreRefusal() {}

function Notification(title, options) {
  const notificationOptions = options || {};
  notificationOptions.title = title;
  Object.freeze(notificationOptions);
  internals
    .invoke('plugin:notification|notify', { options: notificationOptions })
    .catch(ignoreRefusal);
}

Notification.requestPermission = function () {
  return internals.invoke('plugin:notification|request_permission').then(function (answer) {
    permission = permissionFromAnswer(answer);
    return answer;
  });
};

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: function () {
    return permission;
  },
  set: function () {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;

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
