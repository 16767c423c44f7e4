// The rows the fixture page shows; a test sets them before the page mounts.
export type FixtureRow = { key: string; user_id?: string; row_id?: string; text: string };

export const fixture_rows: { list: FixtureRow[] } = { list: [] };
