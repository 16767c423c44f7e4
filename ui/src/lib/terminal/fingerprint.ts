// What an employee or a terminal user holds on a terminal, as one text: two
// records with equal fingerprints need no write.
export type PushFields = {
  user_id?: string | null;
  name?: string | null;
  privilege?: number | null;
  password?: string | null;
  group_id?: string | null;
  card?: number | null;
};

export function user_push_fingerprint(user: PushFields): string {
  return JSON.stringify([
    String(user.user_id ?? '').trim(),
    String(user.name ?? ''),
    Number(user.privilege ?? 0),
    String(user.password ?? ''),
    String(user.group_id ?? ''),
    Number(user.card ?? 0),
  ]);
}
