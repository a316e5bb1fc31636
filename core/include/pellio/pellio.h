/* libpellio: the Pellio instant-messaging core.
 *
 * A plain C interface: texts are NUL-terminated UTF-8, NULL means absent,
 * results are 1 for success and 0 for refusal. Strings the core builds for
 * the caller are malloc-ed; release them with free(). */
#ifndef PELLIO_PELLIO_H
#define PELLIO_PELLIO_H

#include <stdint.h>

#if defined(__GNUC__)
#define PL_API __attribute__((visibility("default")))
#else
#define PL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The application's event function: event code, two pointer-sized values
 * (wParam, lParam: numbers, text pointers or record pointers, by code) and
 * the user data given with the callback. Called on a core thread. */
typedef void (*SystemMsgCallback)(int code, intptr_t wparam, intptr_t lparam, void* user_data);

/* Event codes. */
enum {
    /* Login sequence: all go to the login callback. */
    PL_LOGIN_CONNECTING = 1,
    PL_LOGIN_AUTHENTICATING = 2,
    PL_REGISTERED = 3,
    PL_LOGIN_AUTH_FAILED = 4,
    PL_LOGIN_NETWORK_ERROR = 5,
    PL_LOGIN_UNKNOWN_ERROR = 6,
    PL_LOGIN_BAD_ID = 7,
    PL_LOGIN_LOADING_CONTACTS = 8,
    PL_CONTACT_LIST_LOADED = 9,
    PL_CONTACT_LIST_FAILED = 10,
    PL_LOGIN_LOADING_CONTACT_INFO = 11,
    PL_PRESENCE_SUBSCRIBED = 12,
    PL_LOGIN_DONE = 14,
    PL_QUN_LIST_LOADED = 145,
    PL_QUN_LIST_FAILED = 146,
    PL_QUN_SUBSCRIBED = 147,
    PL_REREGISTER_REQUIRED = 242,

    /* Messages and dialogs. */
    PL_MESSAGE_ARRIVED = 16,
    PL_QUN_MESSAGE_ARRIVED = 17,
    PL_NUDGE_ARRIVED = 19,
    PL_SMS_SENT = 32,
    PL_SMS_FAILED = 33,
    PL_SMS_TIMEOUT = 34,
    PL_SMS_LIMITED = 36,
    PL_DIALOG_TRYING = 48,
    PL_DIALOG_READY = 49,
    PL_DIALOG_FAILED = 50,
    PL_DIA_SEND_OK = 52,
    PL_DIA_SEND_FAIL = 53,
    PL_DIA_SEND_TIMEOUT = 54,
    PL_FILE_OFFERED = 135,
    PL_DIALOG_INVITED = 137,
    PL_QUN_DIA_SEND_OK = 148,
    PL_QUN_DIA_SEND_TIMEOUT = 149,
    PL_QUN_DIA_SEND_FAIL = 150,
    PL_QUN_SMS_SENT = 151,
    PL_QUN_SMS_TIMEOUT = 152,
    PL_QUN_SMS_FAILED = 153,
    PL_QUN_SMS_LIMITED = 154,

    /* Scheduled SMS. */
    PL_SCHEDULE_SMS_SET_FAILED = 119,
    PL_SCHEDULE_SMS_SET = 120,
    PL_SCHEDULE_SMS_DELETE_FAILED = 122,
    PL_SCHEDULE_SMS_DELETED = 123,
    PL_SCHEDULE_SMS_LIST_LOADED = 244,
    PL_SCHEDULE_SMS_LIST_FAILED = 245,

    /* Connection and account. */
    PL_CONNECTION_LOST = 97,
    PL_LOGGED_IN_ELSEWHERE = 98,
    PL_STATE_SET = 99,
    PL_STATE_SET_FAILED = 100,
    PL_STATE_SET_TIMEOUT = 101,
    PL_IMPRESA_SET = 102,
    PL_IMPRESA_SET_FAILED = 103,
    PL_NICKNAME_SET = 104,
    PL_NICKNAME_SET_FAILED = 105,
    PL_REFUSE_SMS_SET = 106,
    PL_REFUSE_SMS_SET_FAILED = 107,

    /* Contacts, presence and groups. */
    PL_STATE_ONLINE = 66,
    PL_STATE_BUSY = 67,
    PL_STATE_OFFLINE = 68,
    PL_STATE_AWAY = 69,
    PL_STATE_850 = 70,
    PL_STATE_500 = 71,
    PL_STATE_150 = 72,
    PL_STATE_100 = 73,
    /* States of the model that are never sent as events: a second form of
     * 100, and the computed ones (relation not established, relation status
     * 2, blacklisted, not a service user). */
    PL_STATE_100_SECOND = 74,
    PL_STATE_NOT_ESTABLISHED = 75,
    PL_STATE_RELATION_2 = 76,
    PL_STATE_BLACKLISTED = 77,
    PL_STATE_MOBILE_ONLY = 78,
    PL_BUDDY_SMS_DAYS = 79,
    PL_BUDDY_CHANGED = 80,
    PL_BUDDYLIST_ADDED = 81,
    PL_BUDDYLIST_ADD_FAILED = 82,
    PL_BUDDYLIST_DELETED = 84,
    PL_BUDDYLIST_DELETE_FAILED = 85,
    PL_BUDDYLIST_NAME_SET = 87,
    PL_BUDDYLIST_NAME_SET_FAILED = 88,
    PL_LOCAL_NAME_SET = 90,
    PL_LOCAL_NAME_SET_FAILED = 91,
    PL_ADD_BUDDY_REQUEST = 93,
    PL_BUDDY_ADDED = 94,
    PL_BLACKLIST_ADDED = 113,
    PL_BLACKLIST_ADD_FAILED = 114,
    PL_BLACKLIST_REMOVED = 116,
    PL_BLACKLIST_REMOVE_FAILED = 117,
    PL_BUDDY_DELETED = 129,
    PL_BUDDY_DELETE_FAILED = 130,
    PL_BUDDY_MOVED = 132,
    PL_BUDDY_MOVE_FAILED = 133
};

/* A singly linked list of untyped data pointers; NULL is the empty list. */
typedef struct SList {
    void* data;
    struct SList* next;
} SList;

/* The contact model. Records are owned by the core and read through the
 * pointers the accessors return.
 *
 * What a caller may rely on: the core changes the model on its network
 * thread while the application reads it. A list never shows a half-linked
 * node, and every record, text and list node handed out stays readable for
 * at least 3 seconds after the change that replaced it (whose event is raised
 * right after the change), or until pl_loginout or pl_terminate; it is freed
 * after that, so take up the new record when its event comes. Fields may
 * change while they are read: read
 * each int and pointer field once into a local (a single load) and use that.
 * Presence codes are those of the events 66 to 73 plus 74 to 78. */

typedef struct PersonalInfo {
    char* nickname;
    char* impresa;
    int gender;
    char* nation;
    char* province;
    int city;
    int ivr_enabled;
    int portrait_crc;
    int provisioning;
    char* mobile_no;
    char* name;
    char* birth_date;
    int birthday_valid;
    int lunar_animal;
    int horoscope;
    char* profile;
    int blood_type;
    char* occupation;
    char* hobby;
    char* personal_email;
    char* work_email;
    char* other_email;
    int primary_email;
    char* job_title;
    char* home_phone;
    char* work_phone;
    char* other_phone;
    char* company;
    char* company_website;
    int match_enabled;
    int refuse_sms_day;
} PersonalInfo;

typedef struct BuddyList {
    int32_t id;
    char* name;
} BuddyList;

typedef struct Account {
    int32_t id;
    char* uri;
    char* local_name;
    char* buddy_lists;
    int32_t relation_status;
    int32_t online_notify;
    int32_t state;
    int32_t portrait_crc;
    PersonalInfo* personal_info;
    int32_t kind; /* 1 buddy, 2 mobile buddy, 0 the user's own entry */
    char* device_type;
} Account;

typedef struct BlacklistEntry {
    int32_t id;
    char* uri;
    char* local_name;
} BlacklistEntry;

typedef struct QunMember {
    char* uri;
    int32_t id;
    char* nickname;
    char* iicnickname;
    int32_t identity;
    int32_t state;
    char* client_type;
} QunMember;

typedef struct QunInfo {
    char* uri;
    int32_t group_attributes_version;
    char* name;
    int32_t category;
    char* introduce;
    char* bulletin;
    int32_t portrait_crc;
    SList* members; /* of QunMember */
} QunInfo;

typedef struct Qun {
    int32_t id;
    char* uri;
    int32_t identity;
    QunInfo* info;
} Qun;

typedef struct ContactList {
    SList* buddy_lists; /* of BuddyList */
    SList* accounts;    /* of Account */
    SList* blacklist;   /* of BlacklistEntry */
    SList* quns;        /* of Qun */
    int32_t add_count;
} ContactList;

/* A scheduled SMS. The receivers are copies of the contacts' records, owned
 * by the entry (a contact may leave the model before the SMS is sent). */
typedef struct ScheduleSms {
    int32_t id;
    int32_t version;
    char* send_time;
    char* message;
    SList* receivers; /* of Account */
} ScheduleSms;

typedef struct UserRecord {
    char* uid;
    int32_t own_id;
    char* password;
    char* own_uri;
    char* mobile_no;
    int32_t expires;
    int32_t registered;
    ContactList* contact_list;
    int32_t own_state;
    int32_t score;
    PersonalInfo* personal_info;
    SList* schedule_sms;
} UserRecord;

/* Proxy settings. type: 0 none, 1 HTTP CONNECT, 2 reserved, 3 SOCKS5,
 * 4 reserved; credentials are used only when both are set. */
typedef struct ProxyInfo {
    char* host; /* dotted IPv4 */
    char* port; /* decimal text */
    char* user_name;
    char* password;
    int type;
} ProxyInfo;

/* Lifecycle. */

/* Starts the core: timer thread, socket layer, network thread. 1, or 0
 * when the socket layer cannot be started. */
PL_API int pl_init(void);
/* Stops the network thread (waits for it), closes the connection and frees
 * the core's records; every ps_ call still waiting returns 0 at once. Safe
 * from any thread, an event callback included. pl_init may start the core
 * again afterwards, with nothing left of the last run. */
PL_API void pl_terminate(void);
/* Installs the application-wide event function; NULL removes it. A login
 * never replaces it: while one runs, the login's own progress goes to the
 * function given to pl_login and everything else (messages among them)
 * still comes here. Without one, arriving messages are left unanswered, so
 * the service keeps them and delivers them again. */
PL_API void pl_set_system_msg_cb(SystemMsgCallback callback, void* user_data);
/* Closes the connection to the SIP-C proxy; no event follows. Returns 1. */
PL_API int pl_close_network(void);

/* Network settings. */

/* Tries a connection through the given proxy (type not 0) or directly to
 * the SIP-C proxy; the service connection is left alone. 1 when it stood. */
PL_API int pl_test_network(const ProxyInfo* settings, int unused1, int unused2);
/* Stores a copy of the proxy settings; proxy use goes on for a type other
 * than 0. 0 for an unknown type or a missing host or port. */
PL_API int pl_set_proxy(const ProxyInfo* settings);
/* The stored proxy settings (owned by the core), or NULL. */
PL_API ProxyInfo* pl_get_proxy(void);
PL_API void pl_setProxyEnabled(int flag); /* switches proxy use on or off */
PL_API int pl_proxyEnabled(void);         /* 1 when the proxy is used */

/* Server configuration as "proxy host@proxy port@sign-in URL@plain sign-in
 * URL"; 1 when all four parts are there. */
PL_API int pl_set_serve_address(const char* text);
/* The stored configuration in the same form (free() it), or NULL. */
PL_API char* pl_get_serve_address(void);
/* Forgets the stored addresses: the next login asks the navigation server. */
PL_API void pl_set_unknow_serve_address(void);
/* The presence to register with (default online). */
PL_API void pl_set_login_status(int presence);

/* Login. */

/* Starts a login of a service number (9 digits) in the background; the
 * progress and the outcome arrive as events. Returns 1; 0, with no event,
 * while another login runs or after one has succeeded (log out, or cancel,
 * first; pl_relogin logs in again). An unanswered REGISTER ends the login
 * with PL_LOGIN_NETWORK_ERROR after 30 s. */
PL_API int pl_login(const char* uid, const char* password, SystemMsgCallback callback,
                    void* user_data);
/* Logs in and waits: 1 when the login completed, 0 on a failure event or
 * after about 60 seconds without an outcome. */
PL_API int ps_login(const char* uid, const char* password);
/* Logs in again with the stored credentials (or the ones given) on the
 * short chain: the contact model stays. Returns 1. */
PL_API int pl_relogin(SystemMsgCallback callback, void* user_data, const char* uid,
                      const char* password);
/* Stops a running login: the connection closes and no event follows.
 * Returns what closing the connection returned (1). */
PL_API int pl_cancel_login(void);
/* Unsubscribes, deregisters and stops every timer and dialog; the queue of
 * messages not yet taken is emptied and the user's records (contacts,
 * profile) are freed: nothing of one account reaches the next. */
PL_API void pl_loginout(void);

/* The user and the contact model. Records, lists and texts returned here
 * are the core's ("borrowed"): valid until the model replaces them, and at
 * least 3 s after the event that reports the change; never free them.
 * Strings marked "new" are the caller's: free() them. */

PL_API const char* pl_get_usr_uid(void);             /* the user's service number */
PL_API const char* pl_get_usr_passwd(void);          /* the stored password */
PL_API const char* pl_get_usr_uri(void);             /* the user's SIP-C uri, or NULL */
PL_API const char* pl_get_usr_mobilenum(void);       /* the user's mobile number, or NULL */
PL_API const char* pl_get_usr_show_name(void);       /* nickname, else name, else number */
PL_API PersonalInfo* pl_data_get_PersonalInfo(void); /* the user's own profile, or NULL */
PL_API int pl_get_user_state(void);                  /* the own presence code (66-78) */
/* The registration expiry last granted by the service, in seconds. */
PL_API int pl_get_expirestime(void);
PL_API int pl_get_user_refuse_sms_day(void);           /* the own refuse-SMS days */
PL_API SList* pl_get_group(void);                      /* the buddy lists (SList of BuddyList) */
PL_API Account* pl_get_first_account(void);            /* the first contact, or NULL */
PL_API Account* pl_get_next_account(Account* account); /* the contact after it, or NULL */
PL_API SList* pl_get_blacklist(void);                  /* SList of BlacklistEntry */
PL_API SList* pl_get_qun(void);                        /* the groups (SList of Qun) */
PL_API Account* pl_get_account_by_id(int32_t id);      /* the contact, or NULL */
PL_API Qun* pl_get_qun_by_id(int32_t id);              /* the group, or NULL */
/* Local name, else nickname, else number (with the impresa when asked): new. */
PL_API char* pl_get_account_show_name(const Account* account, int with_impresa);
PL_API char* pl_get_qun_show_name(const Qun* qun);          /* the group's name, else number: new */
PL_API int pl_get_account_group_id(const Account* account); /* its first buddy list's id */
PL_API int pl_get_refuse_sms_day(const Account* account);   /* the contact's refuse-SMS days */
PL_API int pl_get_online_status_by_id(int32_t id);          /* presence code (66-78) */
PL_API int pl_get_online_status_by_account(const Account* account);
PL_API int pl_is_on_line_by_id(int32_t id); /* 1 when online in any way */
PL_API int pl_is_on_line_by_account(const Account* account);
PL_API int pl_is_pc_user_by_id(int32_t id); /* 1 for a service number (not mobile-only) */
PL_API int pl_is_pc_user_by_account(const Account* account);
PL_API int pl_is_qun_by_id(int32_t id);    /* 1 for a known group */
PL_API int pl_is_authed_by_id(int32_t id); /* the relation status: 1 accepted */
PL_API int pl_is_authed_by_account(const Account* account);
PL_API int pl_is_InBlacklist_by_id(int32_t id); /* 1 when blocked */
PL_API int pl_is_InBlacklist_by_account(const Account* account);
PL_API int pl_islogin_by_mobile(const Account* account); /* 1 when online by handset */
/* Sets a contact's nickname or impresa in the model only (no request). */
PL_API int pl_set_buddy_nickname_ex(int32_t id, const char* text);
PL_API int pl_set_buddy_impresa_ex(int32_t id, const char* text);

/* Own settings. Outcomes arrive as events 99-107 at the callback, or at the
 * system callback when none is given. */

/* Sets the own presence (66-74; other codes are sent as online). Returns 0;
 * 99, 100 or, after 15 s without an answer, 101 follow. */
PL_API int pl_set_user_state(int state, const char* description, SystemMsgCallback callback,
                             void* user_data);
PL_API int pl_set_user_impresa(const char* impresa, SystemMsgCallback callback, void* user_data);
PL_API int pl_set_user_nickname(const char* nickname, SystemMsgCallback callback, void* user_data);
/* Refuses SMS for that many days; 0 accepts them again. */
PL_API int pl_set_user_refuse_sms_day(int days, SystemMsgCallback callback, void* user_data);
/* The score; -1 while unknown (the first call asks the service). */
PL_API int pl_get_usr_score(void);

/* Contact management. Each sends one request (1 when sent, 0 for an unusable
 * argument, then no event) and reports its outcome at the callback, or at the
 * system callback when none is given. The text of events 81-91 (first value)
 * is a new string the receiver frees with free(); NULL when there is none. */

/* Creates a buddy list: 81 (name, new id) or 82. */
PL_API int pl_add_buddylist(const char* name, SystemMsgCallback callback, void* user_data);
/* Deletes a buddy list: 84 (name, id) or 85. */
PL_API int pl_delete_buddylist(int32_t id, SystemMsgCallback callback, void* user_data);
/* Renames a buddy list: 87 (name, id) or 88. */
PL_API int pl_rename_buddylist(int32_t id, const char* name, SystemMsgCallback callback,
                               void* user_data);
/* Sets a contact's local name: 90 (name, id) or 91; for the own id, the nickname. */
PL_API int pl_set_buddyinfo(int32_t id, const char* local_name, SystemMsgCallback callback,
                            void* user_data);
/* Deletes a contact: 129 (0, id) or 130; on 129 it has left the contact list. */
PL_API int pl_delete_buddy_by_id(int32_t id, SystemMsgCallback callback, void* user_data);
PL_API int pl_delete_buddy_by_account(const Account* account, SystemMsgCallback callback,
                                      void* user_data);
/* Moves a contact to a buddy list: 132 (list, id) or 133. */
PL_API int pl_move_group_buddy_by_id(int32_t id, int32_t list, SystemMsgCallback callback,
                                     void* user_data);
PL_API int pl_move_group_buddy(const Account* account, int32_t list, SystemMsgCallback callback,
                               void* user_data);
/* Blacklist: 113 (0, id) or 114; 116 (0, id) or 117. A contact already in
 * the wanted state gets its event at once and nothing is sent. */
PL_API int pl_addto_blacklist_by_id(int32_t id, SystemMsgCallback callback, void* user_data);
PL_API int pl_addto_blacklist_by_account(const Account* account, SystemMsgCallback callback,
                                         void* user_data);
PL_API int pl_addto_blacklist_by_uri(const char* uri, SystemMsgCallback callback, void* user_data);
PL_API int pl_removefrom_blacklist_by_id(int32_t id, SystemMsgCallback callback, void* user_data);
PL_API int pl_removefrom_blacklist_by_account(const Account* account, SystemMsgCallback callback,
                                              void* user_data);
PL_API int pl_removefrom_blacklist_by_uri(const char* uri, SystemMsgCallback callback,
                                          void* user_data);
/* Adds a contact by service number, or by mobile number (a number that is no
 * service user becomes a mobile buddy): 94 (0, id); a refusal has no event.
 * A local name is cut to 10 bytes; NULL sends one blank. */
PL_API int pl_add_buddy_by_uid(const char* uid, const char* local_name, int32_t list,
                               const char* desc, SystemMsgCallback callback, void* user_data);
PL_API int pl_add_buddy_by_mobile(const char* mobile_no, const char* local_name, int32_t list,
                                  const char* desc, SystemMsgCallback callback, void* user_data);
/* Answers event 93: result 1 accepts (the contact is added at once), 0 refuses. */
PL_API int pl_handleContactRequest(const char* uri, int result, int32_t list,
                                   const char* local_name);
/* Fetches a contact's whole profile again: 80 at the system callback. */
PL_API int pl_update_account_info_by_id(int32_t id);
/* The same for `count` contacts, as few requests as the service takes (unknown
 * ids left out): 80 for each. The number of requests sent; 0 when none went. */
PL_API int pl_update_accounts_info_by_ids(const int32_t* ids, int count);
/* Synchronous forms, waiting up to 15 s: 1 on 84, 87 or 90. */
PL_API int ps_delete_buddylist(int32_t id);
PL_API int ps_rename_buddylist(int32_t id, const char* name);
PL_API int ps_set_buddyinfo(int32_t id, const char* local_name);

/* Scheduled SMS, loaded after each full login (244, or 245 when refused). */

/* The list of ScheduleSms; the core's, valid until the next change (+3 s). */
PL_API SList* pl_data_get_smlist(void);
PL_API ScheduleSms* pl_get_schedulesms_by_id(int32_t id);
/* Schedules a text to the receivers (SList of Account) at the send time as the
 * service writes it: 120 (id) or 119. 0 when no receiver has a uri. */
PL_API int pl_set_schedule_sms(const SList* receivers, const char* message, const char* send_time,
                               SystemMsgCallback callback, void* user_data);
/* Deletes an entry of the list: 123 (id) or 122. */
PL_API int pl_delete_schedule_sms(int32_t id, SystemMsgCallback callback, void* user_data);
/* "name:name:" of the receivers; a new string (free()), NULL for no list. */
PL_API char* pl_covert_schedule_receiver_to_string(const SList* receivers);

/* Dialogs and nudge. Events 48-50 go only to the given callback. */

/* Opens a chat dialog with an online contact; 49 at once when none is needed.
 * When the contact's own invitation crosses ours, 49 comes with the
 * contact's call. 0 while the login is not registered. */
PL_API int pl_begin_dialog(int32_t id, SystemMsgCallback callback, void* user_data);
/* Closes the contact's dialog: 1 when a BYE was queued. */
PL_API int pl_end_dialog(int32_t id);
/* Nudges a contact (at most one nudge per 10 s): 1 when sent or scheduled. */
PL_API int pl_send_nudge(int32_t id);
/* Waits up to 15 s for the dialog: 1 on 49, at once when none is needed. */
PL_API int ps_begin_dialog(int32_t id);

/* Sending. A text is refused (0, no event) when it could never be written
 * (over about 100 KB), or, for SMS, while the login is not registered; a chat
 * text given then waits for the login (up to 30 s). Every text accepted
 * (result 1) ends in one result event with its
 * send record (a Msg: receiver in `sender`, the text): SMS 32 sent, 33 failed,
 * 36 over the send limit, 34 timed out after 30 s (151-154 for a group);
 * chat 52 sent, 53 failed, 54 timed out (148-150 for a group). The receiver
 * releases the record with pl_destroy_msg, except after a time-out: the late
 * result brings the same record again. Results go to the callback, else to
 * the system callback. The ps_ forms wait up to 30 s: 1 on 32 (or 52). */

/* SMS to a contact, a group or the user's own identifier; 0 for an empty text. */
PL_API int pl_send_sms(int32_t id, const char* text, SystemMsgCallback callback, void* user_data);
PL_API int pl_send_sms_to_self(const char* text, SystemMsgCallback callback, void* user_data);
/* SMS to any mobile number. */
PL_API int pl_send_sms_by_mobile_no(const char* mobile_no, const char* text,
                                    SystemMsgCallback callback, void* user_data);
PL_API int ps_send_sms(int32_t id, const char* text);
PL_API int ps_send_sms_to_self(const char* text);
PL_API int ps_send_sms_by_mobile_no(const char* mobile_no, const char* text);
/* Long-SMS mode: SMS as SendCatSMS, stored chat messages marked CatMsg. */
PL_API void pl_set_longsms(int flag);
/* A chat message: in the contact's dialog, stored for an offline contact,
 * or sent once the dialog with an online contact has opened (the texts
 * waiting for a dialog go out at once when it opens, in the order given). */
PL_API int pl_dialog_send(int32_t id, const char* text, SystemMsgCallback callback,
                          void* user_data);
PL_API int ps_dialog_send(int32_t id, const char* text);

/* An inbound message, also the send record of a send-result event (then the
 * receiver is in `sender` and only `text` is set). Released with pl_destroy_msg. */
typedef struct Msg {
    int sender;         /* F: the contact, or the group of a group message */
    char* text;         /* the body as received */
    char* content_type; /* C, or NULL */
    char* date;         /* D, or NULL */
    int real_sender;    /* SO: the member who wrote a group message; 0 otherwise */
} Msg;

/* Events 16 (17 for a group message) announce each message with its body
 * (valid during the call) and its sender; the messages wait in a queue. At
 * 10,000 messages (or 32 MiB of text) not taken, the core reads nothing more
 * from the connection (the service holds what follows) until the
 * application takes some. */
/* The oldest queued message of that sender, now the caller's; NULL when none. */
PL_API Msg* pl_get_msg(int32_t sender);
/* Releases a message and its texts; NULL does nothing. */
PL_API void pl_destroy_msg(Msg* msg);

/* A file a contact offers in a dialog, handed over with event 135 (lParam the
 * sender). The receiver frees each text, then the record, with free(). */
typedef struct FileOffer {
    int32_t sender;
    char* file_id;
    char* transfer_id;
    char* url;
    char* file_name;
    int32_t size;
    char* md5;
    char* transfer_type;
} FileOffer;

/* Message texts from desktop clients are Font fragments ("<Font Color=..
 * Size=..>text<B>bold</B></Font>"). Both calls return a new string (free()),
 * a copy of the text when it is no such fragment, NULL for NULL. */
/* The plain text of the top-level Font elements, joined. */
PL_API char* pl_msg_no_format(const char* text);
/* The fragment with Color as "#rrggbb" and Size less 6, printed indented. */
PL_API char* pl_msg_qt_format(const char* text);

/* The service or mobile number that a contact identifier stands for. */
PL_API char* pl_get_original_ID(int32_t id);

#ifdef __cplusplus
}
#endif

#endif /* PELLIO_PELLIO_H */
