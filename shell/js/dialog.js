// Replaces alert and confirm with requests for the program's native dialogs.
(() => {
  'use strict';
  const invoke = window.__QUILLON_INVOKE__;
  if (typeof invoke !== 'function') return;
  const text = (value) => (value === undefined ? '' : String(value));

  // alert returns at once; the dialog is the program's to show.
  window.alert = function alert(message) {
    invoke('notice_alert', { message: text(message) });
  };
  // confirm answers with a promise of the user's choice.
  window.confirm = async function confirm(message) {
    return invoke('notice_confirm', { message: text(message) });
  };
})();
