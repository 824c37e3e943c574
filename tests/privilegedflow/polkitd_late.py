'''polkitd that answers its first check late

Loaded into the polkitd mock at run time (AddTemplate): the first check is
answered after `delay` seconds, as a person who takes time to type a
password; later checks at once. Allowed actions are authorised.
'''

import dbus
from gi.repository import GLib

MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'


def load(mock, parameters):
    mock.late_delay = float(parameters.get('delay', 0))


@dbus.service.method(MAIN_IFACE,
                     in_signature='(sa{sv})sa{ss}us',
                     out_signature='(bba{ss})',
                     async_callbacks=('reply', 'error'))
def CheckAuthorization(self, _subject, action_id, _details, _flags, _cancellation_id, reply, error):
    allowed = action_id in self.allowed or self.allow_unknown
    delay = self.late_delay
    self.late_delay = 0
    if delay <= 0:
        reply((allowed, False, {}))
        return

    def answer():
        reply((allowed, False, {}))
        return False

    GLib.timeout_add(int(delay * 1000), answer)
