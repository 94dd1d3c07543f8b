// Page API member `notification`: the notification module's commands.
(function () {
  const api = window.__TESSARYN__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'notification')) {
    return;
  }
  const internals = window.__TESSARYN_INTERNALS__;

  function command(name, payloadOf) {
    return function (argument) {
      return internals.invoke('plugin:notification|' + name, payloadOf ? payloadOf(argument) : argument);
    };
  }

  Object.defineProperty(api, 'notification', {
    enumerable: true,
    value: Object.freeze({
      isPermissionGranted: command('is_permission_granted'),
      requestPermission: command('request_permission'),
      checkPermissions: command('check_permissions'),
      permissionState: command('permission_state'),
      sendNotification: command('notify', function (options) {
        return { options: typeof options === 'string' ? { title: options } : options };
      }),
      show: command('show'),
      batch: command('batch', function (notifications) {
        return { notifications: notifications };
      }),
      cancel: command('cancel', function (ids) {
        return { notifications: ids };
      }),
      getActive: command('get_active'),
      getPending: command('get_pending'),
      removeActive: command('remove_active', function (notifications) {
        return { notifications: notifications };
      }),
      createChannel: command('create_channel'),
      removeChannel: command('delete_channel', function (id) {
        return { id: id };
      }),
      channels: command('list_channels'),
      registerActionTypes: command('register_action_types', function (types) {
        return { types: types };
      }),
      registerListener: command('register_listener'),
    }),
  });
})();
