'''polkitd that hears a question withdrawn

Loaded into the polkitd mock at run time (AddTemplate): the mock then takes
CancelCheckAuthorization, and logs it as it logs every call.
'''

import dbus

MAIN_IFACE = 'org.freedesktop.PolicyKit1.Authority'


def load(_mock, _parameters):
    pass


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def CancelCheckAuthorization(_self, _cancellation_id):
    pass
